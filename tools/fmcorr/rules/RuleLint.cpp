// Warnings about rules that load but cannot do anything useful, and the
// description of what a set of rule files holds.
#include "rules/RuleLint.h"

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <sstream>

#include "host/ResultCode.h"
#include "host/RuleParser.h"
#include "host/RuleWords.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

// Alarm kinds as the replay summary writes them: group/alarm.
std::string kindText(const AlarmInfo_t& kind) {
  return std::to_string(kind.groupId) + "/" + std::to_string(kind.alarmId);
}

std::string placeText(const PlacedRule& placed) { return placed.file + ":" + std::to_string(placed.line); }

// The longest period of an alarm kind over the enabled rules, and the first
// rule that gives it: the period the kind's alarms really wait.
struct Longest {
  long period = -1;
  const PlacedRule* rule = nullptr;
};

// The rule as the parser reduces it; false when it cannot be read.
bool formalOf(const PlacedRule& placed, RuleFormal_t& formal) {
  std::list<RuleFormal_t> formals;
  RuleResultMap codes;
  if (CRuleParser::Instance()->XmlRuleToFormRule({placed.rule}, formals, codes) != ResultCode::kSuccess ||
      formals.empty())
    return false;
  formal = formals.front();
  return true;
}

// A rule whose every object is masked writes no mask statement at all, as
// masks go from each unmasked object (a root) to each masked one.
bool masksEveryObject(const RuleFormal_t& formal) {
  std::set<long> objects, masked;
  for (const RuleObjItem_t& object : formal.objs) objects.insert(object.objId);
  const long mask = ruleActionCode("mask");
  for (const RuleActItem_t& act : formal.acts)
    if (act.actId == mask) masked.insert(act.objId);
  return !objects.empty() && std::includes(masked.begin(), masked.end(), objects.begin(), objects.end());
}

void lintMasks(const RuleFormal_t& formal, std::vector<std::string>& messages) {
  if (!masksEveryObject(formal)) return;
  messages.push_back(formal.objs.size() == 1
                         ? "its only object masks itself: there is no root to mask it under"
                         : "it masks all its objects: no root is left to mask them under");
}

// What an enabled rule does to the alarms of each kind it names, in words
// ("masks", "sets the level to 2"); a kind it does nothing to has none.
struct KindActions {
  const PlacedRule* placed = nullptr;
  long priority = 0;
  std::map<AlarmInfo_t, std::set<std::string>> byKind;
};

KindActions kindActions(const PlacedRule& placed, const RuleFormal_t& formal) {
  KindActions actions{&placed, formal.priority, {}};
  const bool masksNothing = masksEveryObject(formal);
  for (const RuleObjItem_t& object : formal.objs) {
    std::set<std::string>& words = actions.byKind[object.almInfo];
    for (const RuleActItem_t& act : formal.acts) {
      if (act.objId != object.objId) continue;
      const std::string word = ruleActionWord(act.actId);
      if (word == "mask" && !masksNothing) words.insert("masks");
      if (word == "discard") words.insert("discards");
      if (word == "raise-level") words.insert("raises the level");
      if (word == "set-level") words.insert("sets the level to " + act.value);
    }
  }
  return actions;
}

std::string actionWords(const std::set<std::string>& words) {
  if (words.empty()) return "does nothing";
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " and ") + word;
  return text;
}

// Rules of equal priority act in the order the engine registered them: the
// file's order on one engine, the rule manager's placement order on several.
// Where their actions on a shared kind differ, that order decides the outcome.
std::string equalPriorityConflict(const KindActions& earlier, const KindActions& later) {
  if (earlier.priority != later.priority) return "";
  const long earlierId = earlier.placed->rule.ruleId.getRuleID();
  std::string kinds;
  for (const auto& entry : later.byKind) {
    const auto other = earlier.byKind.find(entry.first);
    if (other == earlier.byKind.end() || other->second == entry.second) continue;
    kinds += (kinds.empty() ? "" : "; ") + std::string("on alarms ") + kindText(entry.first) + " rule " +
             std::to_string(earlierId) + " " + actionWords(other->second) + " and this rule " +
             actionWords(entry.second);
  }
  if (kinds.empty()) return "";
  return "priority " + std::to_string(later.priority) + " as rule " + std::to_string(earlierId) + " (" +
         placeText(*earlier.placed) + "): " + kinds +
         "; which acts first depends on placement (on one engine the rule written first, on several "
         "the rule manager's placement order): give them different priorities";
}

// The enabled rules read so far, found by priority and alarm kind.
class EqualPriorityIndex {
 public:
  // The warnings of `actions` against the rules added before, in their order.
  std::vector<std::string> conflicts(const KindActions& actions) const {
    std::set<std::size_t> sharing;
    for (const auto& entry : actions.byKind) {
      const auto found = byPriorityAndKind_.find({actions.priority, entry.first});
      if (found != byPriorityAndKind_.end()) sharing.insert(found->second.begin(), found->second.end());
    }
    std::vector<std::string> messages;
    for (std::size_t index : sharing) {
      std::string conflict = equalPriorityConflict(rules_[index], actions);
      if (!conflict.empty()) messages.push_back(std::move(conflict));
    }
    return messages;
  }
  void add(KindActions actions) {
    for (const auto& entry : actions.byKind)
      byPriorityAndKind_[{actions.priority, entry.first}].push_back(rules_.size());
    rules_.push_back(std::move(actions));
  }

 private:
  std::vector<KindActions> rules_;
  std::map<std::pair<long, AlarmInfo_t>, std::vector<std::size_t>> byPriorityAndKind_;
};

}  // namespace

std::string RuleWarning::toString() const {
  return file + ":" + std::to_string(line) + ": rule " + std::to_string(ruleId) + ": warning: " + message;
}

std::string counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::vector<RuleWarning> lintRules(const std::vector<PlacedRule>& rules) {
  std::map<AlarmInfo_t, Longest> longest;
  for (const PlacedRule& placed : rules) {
    if (placed.rule.state == DISABLE) continue;
    for (const AlarmInfo_t& kind : placed.rule.almInfoSet) {
      Longest& entry = longest[kind];
      if (placed.rule.period > entry.period) entry = {placed.rule.period, &placed};
    }
  }

  std::vector<RuleWarning> warnings;
  EqualPriorityIndex earlierRules;
  std::map<long, const PlacedRule*> firstOfId;
  for (const PlacedRule& placed : rules) {
    const CorrelateRule_t& rule = placed.rule;
    const long id = rule.ruleId.getRuleID();
    std::vector<std::string> messages;
    // One file refuses a second rule of one ID itself; across files the
    // rule store would keep only one of them.
    const auto first = firstOfId.emplace(id, &placed);
    if (!first.second)
      messages.push_back("rule ID " + std::to_string(id) + " is also used at " +
                         placeText(*first.first->second));
    if (rule.state != DISABLE) {
      if (rule.period == 0) {
        std::string unheld;
        for (const AlarmInfo_t& kind : rule.almInfoSet)
          if (longest[kind].period == 0) unheld += (unheld.empty() ? "" : ", ") + kindText(kind);
        messages.push_back(
            unheld.empty() ? "period 0: it adds no waiting time and fires only while the periods of other "
                             "rules hold its alarms"
                           : "period 0: alarms " + unheld + " are held by no rule, so it never fires");
      } else {
        // Only a period that is no kind's longest is without effect: where it
        // is the longest of one kind, changing it changes how long that kind waits.
        std::string longer;
        bool anyEffect = rule.almInfoSet.empty();
        for (const AlarmInfo_t& kind : rule.almInfoSet) {
          const Longest& entry = longest[kind];
          if (entry.period <= rule.period) {
            anyEffect = true;
            break;
          }
          longer += (longer.empty() ? "" : ", ") + std::string("alarms ") + kindText(kind) + " wait " +
                    std::to_string(entry.period) + " s, the period of rule " +
                    std::to_string(entry.rule->rule.ruleId.getRuleID()) + " (" + placeText(*entry.rule) + ")";
        }
        if (!anyEffect)
          messages.push_back(longer + "; this rule's " + std::to_string(rule.period) +
                             " s has no effect on them");
      }
      RuleFormal_t formal;
      if (formalOf(placed, formal)) {
        lintMasks(formal, messages);
        KindActions actions = kindActions(placed, formal);
        for (std::string& conflict : earlierRules.conflicts(actions)) messages.push_back(std::move(conflict));
        earlierRules.add(std::move(actions));
      }
    }
    for (std::string& message : messages)
      warnings.push_back({placed.file, placed.line, id, std::move(message)});
  }
  return warnings;
}

std::string describeRules(const std::vector<PlacedRule>& rules) {
  std::size_t disabled = 0;
  std::set<AlarmInfo_t> kinds;
  std::set<long> periods;
  for (const PlacedRule& placed : rules) {
    if (placed.rule.state == DISABLE) {
      ++disabled;
      continue;
    }
    kinds.insert(placed.rule.almInfoSet.begin(), placed.rule.almInfoSet.end());
    periods.insert(placed.rule.period);
  }
  std::ostringstream out;
  out << counted(rules.size(), "rule") << ", " << disabled << " disabled, "
      << counted(kinds.size(), "alarm kind");
  if (periods.size() == 1) out << ", period " << *periods.begin() << " s";
  if (periods.size() > 1) out << ", periods " << *periods.begin() << "\u2013" << *periods.rbegin() << " s";
  return out.str();
}

}  // namespace fmcorr
