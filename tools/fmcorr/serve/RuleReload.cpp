// Reloading the rule file: the difference between the file and the rules
// the manager holds, applied rule by rule.
#include "serve/RuleReload.h"

#include <algorithm>
#include <list>
#include <map>
#include <utility>

#include "fm/rule_engine_mgr.h"
#include "host/CorrelateRule.h"
#include "host/ResultCode.h"
#include "replay/Summary.h"
#include "rules/RuleCommands.h"
#include "vtengine/VtText.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

// A copy of the rule and not a reference, because reload() needs the old version after the manager
// has deleted its own: to put it back when the new one is refused.
struct PlacedRule {
  long engine = -1;
  CorrelateRule_t rule;
};

// Rule ID -> where the manager placed it and the copy it holds.
std::map<long, PlacedRule> placedRules(CRuleEngineMgr& manager) {
  std::map<long, PlacedRule> placed;
  for (const auto& engine : manager.engineRules()) {
    for (const auto& rule : engine.second) placed[rule.first.getRuleID()] = {engine.first, rule.second};
  }
  return placed;
}

// What the engines see of a rule: its text, its period and the kinds that
// place it. The name and the layout of its element do not count.
bool sameInEngines(const CorrelateRule_t& a, const CorrelateRule_t& b) {
  // A rule whose name alone was edited compares equal, so reload() counts it as unchanged and the
  // manager goes on holding the copy with the old name.
  return a.ruleText == b.ruleText && a.period == b.period && a.almInfoSet == b.almInfoSet;
}

std::string counted(std::size_t n, const char* what) { return std::to_string(n) + " " + what; }

}  // namespace

// The rules disabled at start are in no engine, so the manager cannot tell of them. They are
// remembered here so that the first reload can tell a rule enabled from one added.
RuleReload::RuleReload(std::string path, CRuleEngineMgr& manager, const std::vector<long>& disabledAtStart)
    : path_(std::move(path)), manager_(manager), disabled_(disabledAtStart.begin(), disabledAtStart.end()) {}

RuleReloadSummary RuleReload::reload() {
  RuleReloadSummary summary;
  std::vector<RuleProblem> problems;
  std::vector<long> disabledNow;
  // One problem anywhere in the file refuses all of it, and this return comes before the manager
  // is touched, so the loaded rules are never left half changed.
  std::list<CorrelateRule_t> wanted = readAndTranslate(path_, problems, &disabledNow);
  if (!problems.empty()) {
    for (RuleProblem& problem : problems) summary.problems.push_back(std::move(problem.text));
    return summary;
  }
  if (ruleSetCheck_) {
    // Judges the enabled rules as a set, on a copy, since `wanted` is moved from further down. Its
    // problems refuse the file just as those of reading it do.
    for (const auto& [id, why] : ruleSetCheck_(std::vector<CorrelateRule_t>(wanted.begin(), wanted.end())))
      summary.problems.push_back(path_ + ":" + std::to_string(ruleLine(path_, id)) + ": rule " +
                                 std::to_string(id) + ": " + why);
    if (!summary.problems.empty()) return summary;
  }
  const std::set<long> disabled(disabledNow.begin(), disabledNow.end());
  // Taken before the first change: every later step compares with this snapshot, not with what the
  // manager holds by then.
  const std::map<long, PlacedRule> before = placedRules(manager_);
  auto failed = [&](long id, const char* change, long code) {
    // A removed rule no longer stands in the file, so it has no line to look up and gets 0.
    summary.failed.push_back(
        {id, change == std::string("remove") ? 0 : ruleLine(path_, id), change, code, false});
  };

  // Out of the engines first, so that what is added next is placed among the
  // rules that stay.
  std::set<long> inFile(disabled);
  // Holds every rule ID the file names, enabled or disabled, so that a disabled rule is not
  // mistaken for a removed one.
  for (const CorrelateRule_t& rule : wanted) inFile.insert(rule.ruleId.getRuleID());
  for (const auto& placed : before) {
    const long id = placed.first;
    if (inFile.count(id) != 0 && disabled.count(id) == 0) continue;
    // With 1, 2 and 3 loaded and a file that has 1 enabled and 2 disabled, 1 is skipped, 2 is
    // reported as disabled and 3 as removed; both leave their engines by delRule.
    const bool disabling = disabled.count(id) != 0;
    (disabling ? summary.disabled : summary.removed).push_back(id);
    // The ID is already listed by now, so a change that fails counts under its kind and under
    // "failed" as well.
    const int code = manager_.delRule(CorRuleID_t(id));
    if (code != ResultCode::kSuccess) failed(id, disabling ? "disable" : "remove", code);
  }
  for (long id : disabled_) {
    if (inFile.count(id) == 0) summary.removed.push_back(id);  // was never loaded: nothing to unload
  }
  for (long id : disabled) {
    // Those that were loaded have been reported by the unloading loop above.
    if (before.count(id) != 0) continue;
    if (disabled_.count(id) != 0)
      ++summary.unchanged;
    else
      summary.disabled.push_back(id);  // new to the file, disabled
  }

  std::list<CorrelateRule_t> toPlace;
  for (CorrelateRule_t& rule : wanted) {
    const auto old = before.find(rule.ruleId.getRuleID());
    // An unchanged rule is neither deleted nor added again, so it stays in its engine.
    if (old != before.end() && sameInEngines(old->second.rule, rule))
      ++summary.unchanged;
    else
      toPlace.push_back(std::move(rule));
  }
  manager_.sortRules(toPlace);  // related rules one after another, as at start-up
  for (const CorrelateRule_t& rule : toPlace) {
    const long id = rule.ruleId.getRuleID();
    const auto old = before.find(id);
    if (old == before.end()) {
      // Not loaded, but disabled in the file applied last: enabled. In neither place: added.
      const bool enabling = disabled_.count(id) != 0;
      (enabling ? summary.enabled : summary.added).push_back(id);
      const int code = manager_.addRule(rule);
      if (code != ResultCode::kSuccess) failed(id, enabling ? "enable" : "add", code);
      continue;
    }
    summary.modified.push_back(id);
    // A modification is a delete followed by an add, so for a moment no version of the rule is
    // loaded.
    const int deleted = manager_.delRule(rule.ruleId);
    if (deleted != ResultCode::kSuccess) {
      failed(id, "modify", deleted);
      continue;
    }
    const int code = manager_.addRule(rule);
    if (code == ResultCode::kSuccess) continue;
    failed(id, "modify", code);
    // The old version comes from the snapshot. back() is the entry failed() has just appended, so
    // this line has to follow that call directly.
    summary.failed.back().oldKept = manager_.addRule(old->second.rule) == ResultCode::kSuccess;
  }

  // The placements are read again once all changes are made. A modified rule that was in engine 0
  // and is now in engine 2 is reported as a move from 0 to 2; an added rule has no earlier engine
  // and is passed over.
  for (const auto& placed : placedRules(manager_)) {
    const auto old = before.find(placed.first);
    if (old != before.end() && old->second.engine != placed.second.engine)
      summary.moved.push_back({placed.first, old->second.engine, placed.second.engine});
  }
  // The IDs were gathered in several passes and in placing order; sorting makes the lists
  // ascending.
  for (std::vector<long>* ids :
       {&summary.added, &summary.enabled, &summary.modified, &summary.disabled, &summary.removed})
    std::sort(ids->begin(), ids->end());
  // Reached only when the file was applied. After a refused one the next reload still compares
  // with the last file that took effect.
  disabled_ = disabled;
  return summary;
}

// Path and problem texts are escaped here, because the caller prints these lines as they come.
std::vector<std::string> RuleReloadSummary::lines(const std::string& path) const {
  const std::string file = vt::printableText(path);
  std::vector<std::string> out;
  if (refused()) {
    for (const std::string& problem : problems) out.push_back(vt::printableText(problem));
    out.push_back(file + ": not reloaded, " +
                  counted(problems.size(), problems.size() == 1 ? "problem" : "problems") +
                  "; the rules loaded stay as they were");
    return out;
  }
  out.push_back(file + ": rules reloaded: " + counted(added.size(), "added") + ", " +
                counted(enabled.size(), "enabled") + ", " + counted(modified.size(), "modified") + ", " +
                counted(disabled.size(), "disabled") + ", " + counted(removed.size(), "removed") + ", " +
                counted(unchanged, "unchanged") + ", " + counted(failed.size(), "failed"));
  for (const RuleChangeFailure& failure : failed) {
    // For a removed rule the line number is 0, as in "<path>:0: rule 12: remove failed: ...".
    std::string line = file + ":" + std::to_string(failure.line) + ": rule " +
                       std::to_string(failure.ruleId) + ": " + failure.change +
                       " failed: " + resultInWords(failure.code) + " (" + std::to_string(failure.code) + ")";
    if (failure.change == "modify")
      line += failure.oldKept ? "; its old version stays loaded" : "; no version of it is loaded";
    out.push_back(line);
  }
  for (const RuleMove& move : moved) {
    out.push_back(file + ": rule " + std::to_string(move.ruleId) + " moved from engine " +
                  std::to_string(move.from) + " to engine " + std::to_string(move.to) +
                  "; the alarms held in engine " + std::to_string(move.from) +
                  " are no longer correlated by it");
  }
  return out;
}

}  // namespace fmcorr
