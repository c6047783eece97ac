// Reloading the rule file into running engines: the file is read again and
// only the difference goes through the rule engine manager, so that the
// facts the engines hold stay where they are.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/CorrelateRule.h"

namespace Korvufm {
class CRuleEngineMgr;
}

namespace fmcorr {

// A rule change the engines did not take.
struct RuleChangeFailure {
  long ruleId = 0;
  int line = 0;          // of its <rule> in the file; 0 for a rule the file no longer holds
  std::string change;    // "add", "enable", "modify", "remove" or "disable"
  long code = 0;         // the manager's result code (ResultCode)
  bool oldKept = false;  // "modify" only: the old version went back into the engines
};

// A rule that sits in another engine after the reload than before it: a
// changed rule placed anew, or a related rule the manager pulled over. The
// facts held for it stay in the old engine, where it no longer correlates them.
struct RuleMove {
  long ruleId = 0;
  long from = 0;
  long to = 0;
};

// What one reload did. Rule IDs ascending in each list.
struct RuleReloadSummary {
  // Not empty: the file was refused whole and nothing was applied; each is
  // "file:line: rule ID: ..." (or "file: ..." for the file itself).
  std::vector<std::string> problems;
  std::vector<long> added;                // new in the file (or never placed before), now loaded
  std::vector<long> enabled;              // disabled before, now loaded
  std::vector<long> modified;             // loaded before with other text, period or alarm kinds; reloaded
  std::vector<long> disabled;             // marked disabled now (unloaded if they were loaded)
  std::vector<long> removed;              // no longer in the file (unloaded if they were loaded)
  std::size_t unchanged = 0;              // left alone, their engines not called
  std::vector<RuleChangeFailure> failed;  // also counted in the list of their change above
  std::vector<RuleMove> moved;

  bool refused() const { return !problems.empty(); }
  // What to print: the problems; or one line of counts followed by one line
  // per failure and per move. Outside text is escaped.
  std::vector<std::string> lines(const std::string& path) const;
};

// Keeps the engines' rules in step with a rule file. Each reload reads the
// file (with the checks `fmcorr check` makes, translating on engine 0) and,
// when it has no problem, changes only the rules whose translated text,
// period or alarm kinds differ from the copy the manager holds (a new name or
// new layout alone changes nothing): removed and disabled rules are deleted
// (delRule); new and enabled ones added (addRule); a modified one deleted and
// added again in its new version, which the manager may place in another
// engine, pulling related rules with it. The additions go in the manager's
// grouping order (sortRules), as at start-up. A modified rule whose new
// version the engines refuse gets its old version back.
//
// Held facts are never dropped: deleting a rule leaves the facts held for it
// in their engine until their periods end, and a rule added again matches
// them at its engine's next batch (so it may fire again on a pair it already
// handled). A rule moved to another engine no longer sees the facts of its
// old engine.
//
// Threads: call reload() from one thread at a time, the one that places the
// rules (the first reload is the start-up placement: on an empty manager
// every enabled rule is added). The correlation tasks and alarm threads need
// not stop: the manager takes its table lock per call and the engines order
// rule registration against processAlarms, NextTime and ClassifyAlarms with
// their own locks. An alarm of a modified rule's kinds that arrives between
// its delRule and addRule is classified without that rule.
class RuleReload {
 public:
  // `disabledAtStart`: the rules the file held disabled when the caller
  // placed the others (readAndTranslate's `disabled`), empty if none were.
  RuleReload(std::string path, Korvufm::CRuleEngineMgr& manager,
             const std::vector<long>& disabledAtStart = {});

  RuleReloadSummary reload();

  // What the service asks of every rule set beside the file's own checks:
  // given the rules to be loaded, the ones it refuses, each with why. A
  // refused rule refuses the file whole, as a problem does. Set before the
  // first reload.
  using RuleSetCheck =
      std::function<std::vector<std::pair<long, std::string>>(const std::vector<Korvufm::CorrelateRule_t>&)>;
  void setRuleSetCheck(RuleSetCheck check) { ruleSetCheck_ = std::move(check); }

 private:
  RuleSetCheck ruleSetCheck_;
  std::string path_;
  Korvufm::CRuleEngineMgr& manager_;
  std::set<long> disabled_;  // by the file as last applied
};

}  // namespace fmcorr
