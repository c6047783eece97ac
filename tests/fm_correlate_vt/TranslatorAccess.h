// Reaches the engine's private translators from tests: an explicit template
// instantiation may name private members, and the friend function it defines
// hands the member pointer out. Only the translators are reached this way;
// they need no started engine. Everything sits in an unnamed namespace, so
// each test file instantiates its own and none is defined twice.
#pragma once

#include <list>
#include <set>
#include <string>

#include "fm/correlate_engine_vt.h"

namespace fmtest {
namespace {

using Korvufm::CCorrelateEngineVt;
using Korvufm::RuleActItem_t;
using Korvufm::RuleCondItem_t;

template <typename Tag, typename Tag::type Member>
struct GrantMember {
  friend typename Tag::type memberOf(Tag) { return Member; }
};

struct ProcessCondTag {
  using type = long (CCorrelateEngineVt::*)(const std::list<RuleCondItem_t>&, std::string&);
  friend type memberOf(ProcessCondTag);
};
struct ProcessActTag {
  using type = long (CCorrelateEngineVt::*)(std::set<long>&, const std::list<RuleActItem_t>&, std::string&);
  friend type memberOf(ProcessActTag);
};
struct GetRuleNameTag {
  using type = void (CCorrelateEngineVt::*)(const std::string&, std::string&);
  friend type memberOf(GetRuleNameTag);
};

template struct GrantMember<ProcessCondTag, &CCorrelateEngineVt::processCond>;
template struct GrantMember<ProcessActTag, &CCorrelateEngineVt::processAct>;
template struct GrantMember<GetRuleNameTag, &CCorrelateEngineVt::getRuleName>;

inline long processCond(CCorrelateEngineVt& engine, const std::list<RuleCondItem_t>& conds,
                        std::string& out) {
  return (engine.*memberOf(ProcessCondTag{}))(conds, out);
}
inline long processAct(CCorrelateEngineVt& engine, std::set<long>& objs, const std::list<RuleActItem_t>& acts,
                       std::string& out) {
  return (engine.*memberOf(ProcessActTag{}))(objs, acts, out);
}
inline void getRuleName(CCorrelateEngineVt& engine, const std::string& text, std::string& name) {
  (engine.*memberOf(GetRuleNameTag{}))(text, name);
}

}  // namespace
}  // namespace fmtest
