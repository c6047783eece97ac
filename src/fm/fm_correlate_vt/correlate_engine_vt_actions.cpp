// The action translator: a formal rule's actions become the statements of the
// APPLY block, followed by the derived ones that mask every correlated object
// under every root object.
#include <cstdlib>
#include <limits>

#include "fm/correlate_engine_vt.h"
#include "host/ResultCode.h"
#include "host/Trace.h"
#include "rule_text_words.h"

namespace Korvufm {

namespace {

enum : long { ACT_RAISE_LEVEL = 1, ACT_SET_LEVEL = 2, ACT_MASK = 3, ACT_DISCARD = 4 };

// The fact's AlmLevel is a char: 0 to 127 is what it holds whether char is
// signed or not, and what the rule file check allows. A wider value would
// wrap into another level (300 into 44, 256 into 0, beyond the most severe).
constexpr long long kLowestLevel = 0;
constexpr long long kHighestLevel = std::numeric_limits<signed char>::max();

// A set-level value that the fact's level holds as written (a number, see
// isRuleTextNumber, in the level's range).
bool isSettableLevel(const std::string& value) {
  if (!isRuleTextNumber(value)) {
    FM_TRACE(5, 16, "CCorrelateEngineVt::processAct, level is not a number:%s", value.c_str());
    return false;
  }
  const long long level = std::strtoll(value.c_str(), nullptr, 10);
  if (level < kLowestLevel || level > kHighestLevel) {
    FM_TRACE(5, 16, "CCorrelateEngineVt::processAct, level out of range:%s", value.c_str());
    return false;
  }
  return true;
}

}  // namespace

long CCorrelateEngineVt::processAct(std::set<long>& objs, const std::list<RuleActItem_t>& acts,
                                    std::string& out) {
  // Checked before the object set changes: a target without a letter cannot
  // be written, nor removed by the generator afterwards.
  for (const RuleActItem_t& act : acts) {
    if (!isRuleObjectNumber(act.objId)) {
      FM_TRACE(5, 16, "CCorrelateEngineVt::processAct, error objId:%ld", act.objId);
      return ResultCode::kFailed;
    }
  }

  std::set<long> correlated;
  for (const RuleActItem_t& act : acts) {
    if (act.actId != ACT_MASK) continue;
    objs.erase(act.objId);
    correlated.insert(act.objId);
  }
  FM_TRACE(3, 16, "CCorrelateEngineVt::processAct, rootObj num:%d, corObj num:%d",
           static_cast<int>(objs.size()), static_cast<int>(correlated.size()));

  RuleTextStream text;
  for (const RuleActItem_t& act : acts) {
    const char x = ruleObjectLetter(act.objId);
    switch (act.actId) {
      case ACT_RAISE_LEVEL:
        text << x << ".RaiseLevel();\n";
        break;
      case ACT_SET_LEVEL:  // the new level as the fact member takes it, unquoted
        if (!isSettableLevel(act.value)) return ResultCode::kFailed;
        text << x << ".AlmLevel = " << act.value << ";\n" << x << ".Update = 1;\n";
        break;
      case ACT_MASK:  // written below, once per object
        break;
      case ACT_DISCARD:
        text << x << ".Tag = 2;\n";
        break;
      default:
        FM_TRACE(5, 16, "CCorrelateEngineVt::processAct, error actId:%d", static_cast<int>(act.actId));
        return ResultCode::kFailed;
    }
  }
  for (const long root : objs) {
    for (const long masked : correlated)
      text << ruleObjectLetter(root) << ".MaskAlm(" << ruleObjectLetter(masked) << ");\n";
  }
  for (const long masked : correlated) text << ruleObjectLetter(masked) << ".Tag = 1;\n";
  out = text.str();
  return ResultCode::kSuccess;
}

}  // namespace Korvufm
