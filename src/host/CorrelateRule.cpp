// The operations of the correlation-rule model records.
#include "host/CorrelateRule.h"

#include <sstream>

#include "RuleDefinitionReader.h"

namespace Korvufm {

// Orders and compares alarm kinds and rule IDs, and derives a rule's set of kinds from its
// definition text. Kinds sort by group and then by alarm, so (1,9) comes before (2,1).
bool operator<(const AlarmInfo_t& a, const AlarmInfo_t& b) {
  if (a.groupId != b.groupId) return a.groupId < b.groupId;
  return a.alarmId < b.alarmId;
}

bool operator==(const AlarmInfo_t& a, const AlarmInfo_t& b) {
  return a.groupId == b.groupId && a.alarmId == b.alarmId;
}

std::string CorRuleID_t::getTraceRuleID() const { return "rule(" + std::to_string(m_lRuleID) + ")"; }

bool operator<(const CorRuleID_t& a, const CorRuleID_t& b) { return a.getRuleID() < b.getRuleID(); }
bool operator==(const CorRuleID_t& a, const CorRuleID_t& b) { return a.getRuleID() == b.getRuleID(); }

std::string CorrelateRule_t::toString() const {
  std::ostringstream out;
  out << "rule " << ruleId.getRuleID() << " '" << ruleName << "' period " << period << " state "
      << static_cast<int>(state) << " kinds ";
  for (const AlarmInfo_t& kind : almInfoSet) out << '(' << kind.groupId << ',' << kind.alarmId << ')';
  return out.str();
}

void CorrelateRule_t::convertClassKey() {
  almInfoSet.clear();
  RuleFormal_t formal;
  std::string why;
  // The set was cleared beforehand, so an unreadable definition leaves the rule without kinds, and
  // the reason is not passed on. Kinds repeated among the objects collapse into one.
  if (!readRuleDefinition(ruleDefine, formal, why)) return;
  for (const RuleObjItem_t& obj : formal.objs) almInfoSet.insert(obj.almInfo);
}

// Groups IDs by result code, creating the list on a code's first use.
void recordResult(RuleResultMap& result, long code, long ruleId) { result[code].push_back(ruleId); }

}  // namespace Korvufm
