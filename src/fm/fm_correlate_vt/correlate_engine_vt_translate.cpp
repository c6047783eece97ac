// The rule text generator: formal rules to rule-engine text (the frame, the
// object declarations, the alarm-kind tests and the REMOVE statements), and
// the rule name read back from a text. Takes none of the engine's locks: it
// works on the caller's rule list only.
#include <set>

#include "fm/correlate_engine_vt.h"
#include "host/CorRuleLog.h"
#include "host/ResultCode.h"
#include "host/RuleParser.h"
#include "host/Trace.h"
#include "rule_text_words.h"

namespace Korvufm {

namespace {

constexpr std::size_t kMaxAlmInfosText = 200;

// Every declared object must have a letter before anything of the rule is
// written or its kinds are appended.
bool objectsNameable(const RuleFormal_t& formal) {
  for (const RuleObjItem_t& obj : formal.objs) {
    if (!isRuleObjectNumber(obj.objId)) {
      FM_TRACE(5, 16, "CCorrelateEngineVt::xmlRuleToVtRule, error objId:%ld", obj.objId);
      return false;
    }
  }
  return true;
}

}  // namespace

long CCorrelateEngineVt::xmlRuleToVtRule(std::list<CorrelateRule_t>& rules,
                                         std::map<long, std::list<long>>& result) {
  std::list<RuleFormal_t> formalRules;
  const long parsed = CRuleParser::Instance()->XmlRuleToFormRule(rules, formalRules, result);
  if (parsed != ResultCode::kSuccess) {
    FM_TRACE(5, 16, "CCorrelateEngineVt::xmlRuleToVtRule,failed.");
    return parsed;
  }

  // Pairing is by position: the parser gives one formal rule per rule, in order.
  auto formal = formalRules.begin();
  auto rule = rules.begin();
  for (; formal != formalRules.end() && rule != rules.end(); ++formal, ++rule) {
    FM_TRACE(5, 16, "CCorrelateEngineVt::xmlRuleToVtRule, before transfer vtRule\n:%s",
             rule->ruleText.c_str());
    if (!rule->ruleText.empty()) continue;  // translated once, never again
    if (!objectsNameable(*formal)) return ResultCode::kFailed;

    RuleTextStream text;
    text << "RULE tesk_adv_cor_" << formal->ruleNo << "\n{\nPRIORITY = " << formal->priority << ";\n";
    std::set<long> objects;
    for (const RuleObjItem_t& obj : formal->objs) {
      text << "CCorrelateObject " << ruleObjectLetter(obj.objId) << ";\n";
      objects.insert(obj.objId);
    }
    text << "FACT\n{\n";
    for (const RuleObjItem_t& obj : formal->objs) {
      const char letter = ruleObjectLetter(obj.objId);
      text << letter << ".GroupID == " << obj.almInfo.groupId << ";\n";
      text << letter << ".AlmId == " << obj.almInfo.alarmId << ";\n";
      rule->AlmInfos.push_back(obj.almInfo);
    }

    const std::string kinds = CCorRuleLog::Instance()->convertAlmInfo2String(rule->AlmInfos);
    if (kinds.size() > kMaxAlmInfosText) {
      FM_TRACE(5, 16, "CCorrelateEngineVt::xmlRuleToVtRule, AlmInfos too long:%s", kinds.c_str());
      return ResultCode::kAlarmKindsTooLong;
    }

    std::string conditions;
    const long condResult = processCond(formal->conds, conditions);
    if (condResult != ResultCode::kSuccess) {
      FM_TRACE(5, 16, "CCorrelateEngineVt::xmlRuleToVtRule,processCond failed.");
      return condResult;
    }
    text << conditions << "}\nACT\n{\nAPPLY\n{\n";

    std::string actions;
    const long actResult = processAct(objects, formal->acts, actions);
    if (actResult != ResultCode::kSuccess) {
      FM_TRACE(5, 16, "CCorrelateEngineVt::xmlRuleToVtRule,processAct failed.");
      return actResult;
    }
    text << actions << "}\n";

    // Masked and discarded alarms leave working memory when the rule fires.
    for (const RuleActItem_t& act : formal->acts) {
      if (act.actId == 3 || act.actId == 4) text << "REMOVE " << ruleObjectLetter(act.objId) << ";\n";
    }
    text << "}\n}\n";
    rule->ruleText = text.str();
  }
  return ResultCode::kSuccess;
}

void CCorrelateEngineVt::getRuleName(const std::string& strRuleContent, std::string& strRuleName) {
  strRuleName.clear();
  const std::size_t blank = strRuleContent.find(' ');
  const std::size_t lineFeed = strRuleContent.find('\n');
  // A text without both, or with the line feed first, names no rule.
  if (blank != std::string::npos && lineFeed != std::string::npos && blank < lineFeed)
    strRuleName = strRuleContent.substr(blank + 1, lineFeed - blank - 1);
  FM_TRACE(3, 16, "CCorrelateEngineVt::getRuleName, strRuleContent:%s, strRuleName:%s",
           strRuleContent.c_str(), strRuleName.c_str());
}

}  // namespace Korvufm
