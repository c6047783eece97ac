// The records of the correlation-rule model: alarm kinds, rule identities,
// correlation rules, their formal form and the result map of rule operations.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <set>
#include <string>

namespace Korvufm {

// One alarm kind: the key under which rules and rule periods are filed.
// Both values are 32-bit signed; they are held in `long` as the rest of the
// code does. A kind is made of one number only when that is written out: a
// lone number where a kind is expected (addRulePeriod(100, 60)) is a mistake.
struct AlarmInfo_t {
  long groupId;
  long alarmId;
  AlarmInfo_t() : groupId(0), alarmId(0) {}
  explicit AlarmInfo_t(long groupId) : groupId(groupId), alarmId(0) {}
  AlarmInfo_t(long groupId, long alarmId) : groupId(groupId), alarmId(alarmId) {}
};

// Group first, then alarm: equivalent exactly when operator== holds.
bool operator<(const AlarmInfo_t& a, const AlarmInfo_t& b);
bool operator==(const AlarmInfo_t& a, const AlarmInfo_t& b);
inline bool operator!=(const AlarmInfo_t& a, const AlarmInfo_t& b) { return !(a == b); }

// The identity of a rule.
class CorRuleID_t {
 public:
  CorRuleID_t(long id = 0) : m_lRuleID(id) {}
  long getRuleID() const { return m_lRuleID; }
  // The identity as trace lines print it: "rule(1001)".
  std::string getTraceRuleID() const;

 private:
  long m_lRuleID;
};

bool operator<(const CorRuleID_t& a, const CorRuleID_t& b);
bool operator==(const CorRuleID_t& a, const CorRuleID_t& b);
inline bool operator!=(const CorRuleID_t& a, const CorRuleID_t& b) { return !(a == b); }

// Values of CorrelateRule_t::state.
enum { DISABLE = 0, ENABLE = 1 };

// One correlation rule. The member order is part of the contract: ruleId
// first (a rule stands where its identity is expected) and almInfoSet last.
struct CorrelateRule_t {
  CorRuleID_t ruleId;
  std::string ruleName;             // carried: the rule's name as its author gave it
  std::string ruleDefine;           // carried: the rule's <rule> element as XML text
  std::list<AlarmInfo_t> AlmInfos;  // one kind per fact variable, filled by the text generator
  long period = 0;                  // correlation period in seconds
  char state = ENABLE;
  char reserved1 = 0;                // carried
  long priority = 0;                 // carried; the formal rule takes its priority from ruleDefine
  std::string ruleText;              // the rule in the rule-engine language, once generated
  char reserved2 = 0;                // carried
  std::set<AlarmInfo_t> almInfoSet;  // the kinds the rule concerns, filled by convertClassKey()

  // One line for traces: "rule 1001 'name' period 60 state 1 kinds (1,100)(1,200)".
  std::string toString() const;
  // Fills almInfoSet with the alarm kinds of the objects declared in
  // ruleDefine; a definition that cannot be read leaves the set empty.
  void convertClassKey();
};

// One fact variable of a formal rule: object number 1 to 26 and its kind.
struct RuleObjItem_t {
  long objId = 0;
  AlarmInfo_t almInfo;
};

// One condition: the tested object against a related object, or against
// `value` when relObjId is 0.
struct RuleCondItem_t {
  long objId = 0;
  long relObjId = 0;
  long field_id = 0;
  std::string ownPattern;
  std::string relPattern;
  long oper_id = 0;
  std::string value;
};

// One action on an object; `value` is the new level of a set-level action.
struct RuleActItem_t {
  long actId = 0;
  long objId = 0;
  long reserved = 0;
  std::string value;
};

// The formal form of one rule, as the rule parser reduces it.
struct RuleFormal_t {
  long ruleNo = 0;
  long priority = 0;
  long reserved1 = 0;
  long reserved2 = 0;
  std::string text;  // the rule's name, not read by the generator
  std::list<RuleObjItem_t> objs;
  std::list<RuleCondItem_t> conds;
  std::list<RuleActItem_t> acts;
};

// How large a rule the parser accepts.
struct RuleRestrict_t {
  std::size_t maxObjects = 26;
  std::size_t maxConditions = 64;
  std::size_t maxActions = 32;
};

// Result code to the IDs of the rules that ended with it, in recording order.
using RuleResultMap = std::map<long, std::list<long>>;

// Appends ruleId under code, creating the entry when the code is new.
void recordResult(RuleResultMap& result, long code, long ruleId);

}  // namespace Korvufm
