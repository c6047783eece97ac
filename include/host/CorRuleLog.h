// The rule log: the rule store's record of every rule's newest state, which
// rule loading updates when it enables or disables a rule. One mutex
// guards the log and its steering.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/CorrelateRule.h"

namespace Korvufm {

class CCorRuleLog {
 public:
  static CCorRuleLog* Instance();

  // The text form in which the log stores a kind list: "1-100;1-200".
  std::string convertAlmInfo2String(std::list<AlarmInfo_t> kinds);

  // Keeps a copy of every rule of `rules` (its state included), replacing
  // the copy held under the same ID; a later rule of the list wins. Drops
  // the rules of `removed` by ID. Returns kSuccess. When told to fail, changes
  // nothing, records every rule of both lists under kFailed and returns kFailed.
  long UpdateRules(std::list<CorrelateRule_t>& rules, std::list<CorrelateRule_t>& removed,
                   std::map<long, std::list<long>>& result);

  // Watching: the rules held, ascending by ID; one rule; the number of
  // UpdateRules calls.
  std::vector<CorrelateRule_t> rules() const;
  std::optional<CorrelateRule_t> find(long ruleId) const;
  long updateCalls() const;

  // Steering.
  void setFailUpdates(bool fail);
  // Back to an empty log that does not fail, with no calls counted.
  void clear();

 private:
  CCorRuleLog() = default;

  mutable std::mutex m_mutex;  // guards every member below
  std::map<long, CorrelateRule_t> m_mapRules;
  bool m_bFailUpdates = false;
  long m_lUpdateCalls = 0;
};

}  // namespace Korvufm
