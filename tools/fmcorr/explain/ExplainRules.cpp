// Reading the rule file for `explain`.
#include "explain/ExplainRules.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/ResultCode.h"
#include "host/RuleFile.h"
#include "host/RuleParser.h"
#include "host/RuleWords.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

// Falls back to numbers where no word is known: an unknown field 99 reads "field 99". A related
// object of 0 means a comparison with a value, which is put in quotes.
std::string conditionWords(const RuleCondItem_t& cond) {
  std::string field = ruleFieldWord(cond.field_id);
  std::string op = ruleOperatorWord(cond.oper_id);
  std::string words = "object " + std::to_string(cond.objId) + " " +
                      (field.empty() ? "field " + std::to_string(cond.field_id) : field) + " " +
                      (op.empty() ? "operator " + std::to_string(cond.oper_id) : op) + " ";
  words += cond.relObjId != 0 ? "object " + std::to_string(cond.relObjId) : "\"" + cond.value + "\"";
  if (!cond.ownPattern.empty()) words += " (pattern \"" + cond.ownPattern + "\")";
  if (!cond.relPattern.empty()) words += " (related-pattern \"" + cond.relPattern + "\")";
  return words;
}

// The lines of the <condition> elements of the rule whose <rule> is at
// `ruleLine`, in file order.
std::vector<int> conditionLines(const std::vector<std::string>& file, int ruleLine) {
  std::vector<int> lines;
  // ruleLine counts from 1. At 0, the line is unknown and the scan starts at the end of the file,
  // which gives an empty list.
  for (std::size_t at = ruleLine > 0 ? ruleLine - 1 : file.size(); at < file.size(); ++at) {
    for (std::size_t pos = file[at].find("<condition"); pos != std::string::npos;
         pos = file[at].find("<condition", pos + 1)) {
      lines.push_back(static_cast<int>(at + 1));
    }
    // Tested after the line's conditions are collected, so a rule written on a single line still
    // yields them.
    if (file[at].find("</rule>") != std::string::npos) break;
  }
  return lines;
}

// The rule text's line of the first condition's test: the generator writes
// FACT, "{", two kind tests per object, then one test per condition.
int firstConditionLine(const std::string& ruleText, std::size_t objects, std::size_t conditions) {
  std::istringstream text(ruleText);
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  const auto fact = std::find(lines.begin(), lines.end(), "FACT");
  if (fact == lines.end()) return 0;
  const std::size_t first = static_cast<std::size_t>(fact - lines.begin()) + 2 + 2 * objects;
  // The closing brace must stand right after the last condition. If it does not, the layout is not
  // the expected one, and 0 is better than naming a wrong condition.
  if (first + conditions >= lines.size() || lines[first + conditions] != "}") return 0;
  return static_cast<int>(first + 1);
}

}  // namespace

const ExplainCondition* ExplainRule::conditionAt(int textLine) const {
  if (firstConditionLine == 0 || textLine < firstConditionLine) return nullptr;
  const std::size_t index = static_cast<std::size_t>(textLine - firstConditionLine);
  return index < conditions.size() ? &conditions[index] : nullptr;
}

bool ExplainRule::names(const AlarmInfo_t& kind) const {
  return std::any_of(objects.begin(), objects.end(),
                     [&](const RuleObjItem_t& o) { return o.almInfo == kind; });
}

bool ExplainRule::canMask(const AlarmInfo_t& kind) const {
  return std::any_of(actions.begin(), actions.end(), [&](const RuleActItem_t& act) {
    return (act.actId == 3 || act.actId == 4) && objectIs(act.objId, kind);
  });
}

bool ExplainRule::objectIs(long object, const AlarmInfo_t& kind) const {
  return std::any_of(objects.begin(), objects.end(),
                     [&](const RuleObjItem_t& o) { return o.objId == object && o.almInfo == kind; });
}

// Only a single lower-case letter counts; other names give 0, which is no object's number since a
// is 1.
long ExplainRule::objectOf(const std::string& variable) {
  return variable.size() == 1 && variable[0] >= 'a' && variable[0] <= 'z' ? variable[0] - 'a' + 1 : 0;
}

bool ExplainRules::read(const std::string& path, const std::list<CorrelateRule_t>& translated,
                        std::string& error) {
  path_ = path;
  RuleFileResult file = loadRuleFile(path);
  if (!file.ok()) {
    error = file.problems.front().toString();
    return false;
  }
  std::list<RuleFormal_t> formal;
  std::map<long, std::list<long>> result;
  // The sizes must agree because the loop below walks both lists in step; with fewer formal rules,
  // `form` would run past the end.
  if (CRuleParser::Instance()->XmlRuleToFormRule(file.rules, formal, result) != ResultCode::kSuccess ||
      formal.size() != file.rules.size()) {
    error = path + ": the rules could not be read again";
    return false;
  }
  std::vector<std::string> lines;
  {
    // The file is read once more as plain lines, in which conditionLines looks for the elements.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  auto form = formal.begin();
  for (const CorrelateRule_t& rule : file.rules) {
    ExplainRule one;
    one.id = rule.ruleId.getRuleID();
    one.name = rule.ruleName;
    one.line = file.lineOf(one.id);
    one.period = rule.period;
    one.enabled = rule.state != DISABLE;
    one.objects.assign(form->objs.begin(), form->objs.end());
    const std::vector<int> condLines = conditionLines(lines, one.line);
    std::size_t index = 0;
    for (const RuleCondItem_t& cond : form->conds) {
      one.conditions.push_back({condLines.size() == form->conds.size() ? condLines[index] : 0,
                                conditionWords(cond), cond.field_id, cond.oper_id, cond.objId,
                                cond.relObjId});
      ++index;
    }
    one.actions = form->acts;
    for (const CorrelateRule_t& placed : translated) {
      // A rule that was not placed, such as a disabled one, finds no match and keeps
      // firstConditionLine 0, so conditionAt gives null for it.
      if (placed.ruleId.getRuleID() == one.id) {
        one.firstConditionLine =
            firstConditionLine(placed.ruleText, one.objects.size(), one.conditions.size());
      }
    }
    rules_.push_back(std::move(one));
    ++form;
  }
  return true;
}

const ExplainRule* ExplainRules::byId(long id) const {
  for (const ExplainRule& rule : rules_) {
    if (rule.id == id) return &rule;
  }
  return nullptr;
}

long ExplainRules::longestPeriod(const AlarmInfo_t& kind, long* fromRule) const {
  long longest = 0;
  if (fromRule) *fromRule = 0;
  for (const ExplainRule& rule : rules_) {
    if (!rule.enabled || !rule.names(kind) || rule.period < longest) continue;
    // Compared before `longest` is updated. Of equal periods the earlier rule stays: 30, 60, 60
    // names the second rule. The test for 0 lets a rule with period 0 be named when none came
    // before it.
    if (fromRule && (rule.period > longest || *fromRule == 0)) *fromRule = rule.id;
    longest = rule.period;
  }
  return longest;
}

std::string kindText(const AlarmInfo_t& kind) {
  return std::to_string(kind.groupId) + "/" + std::to_string(kind.alarmId);
}

}  // namespace fmcorr
