// Trying a rule on a named alarm, a partner and the held facts around them.
#include "explain/TupleSearch.h"

#include <utility>

namespace fmcorr {

using Korvufm::CCorrelateObjectVt;

// An evaluation error ranks lowest at -1. The last test recorded is the one that failed, so three
// tests mean two held and a reach of 2. A full match gets a number far above any count of tests.
long TupleSearch::reach(const vt::ExplainResult& result) {
  if (!result.error.ok()) return -1;
  if (result.holds) return 1 << 30;
  return static_cast<long>(result.tests.size()) - 1;
}

TupleSearch::TupleSearch(const VtRuleEngine& engine, const vt::RuleInfo& info, const ExplainRule& rule,
                         std::size_t maxTuples)
    : engine_(engine),
      info_(info),
      rule_(rule),
      maxTuples_(maxTuples),
      count_(info.vars.size()),
      none_(info.vars.size()) {
  best_.error = vt::Error();
}

// Puts the alarm at each variable in turn, all attempts competing for the same best outcome.
// `alarm` and `partner` are kept as pointers and must outlive the call.
void TupleSearch::run(const Bound& alarm, const Bound* partner, std::vector<CCorrelateObjectVt*> others) {
  alarm_ = &alarm;
  partner_ = partner;
  others_ = std::move(others);
  for (std::size_t a = 0; a < count_; ++a) tryAlarmAt(a);
}

void TupleSearch::tryAlarmAt(std::size_t a) {
  vt::ExplainResult bound = engine_.explainBind(info_.name, info_.vars[a].name, alarm_->ref);
  // Binding is checked before the partner and the others are combined, so a position that the
  // alarm cannot take costs one call.
  if (!bound.holds) {
    offerBindFailure(std::move(bound), a, alarm_->fact);
    return;
  }
  if (!partner_) {
    // none_ equals the number of variables, so no index matches it and later `v == p` tests never
    // reach the null partner.
    tryPairAt(a, none_);  // a rule of one object: the alarm on its own
    return;
  }
  for (std::size_t p = 0; p < count_; ++p) {
    if (p != a) tryPairAt(a, p);
  }
}

void TupleSearch::tryPairAt(std::size_t a, std::size_t p) {
  if (partner_) {
    vt::ExplainResult bound = engine_.explainBind(info_.name, info_.vars[p].name, partner_->ref);
    if (!bound.holds) {
      offerBindFailure(std::move(bound), p, partner_->fact);
      return;
    }
  }
  Choices choices(count_);
  if (chooseOthers(a, p, choices)) tryTuples(a, p, choices);
}

// The lists for `a` and `p` stay empty, as those places are already taken. One variable without a
// fact rules out every tuple, so the search stops there.
bool TupleSearch::chooseOthers(std::size_t a, std::size_t p, Choices& choices) const {
  for (std::size_t v = 0; v < count_; ++v) {
    if (v == a || v == p) continue;
    for (CCorrelateObjectVt* other : others_) {
      if (engine_.explainBind(info_.name, info_.vars[v].name, vt::FactRef(other)).holds)
        choices[v].push_back(other);
    }
    if (choices[v].empty()) return false;
  }
  return true;
}

// Runs through the combinations of the choices. Only tuples of distinct facts are evaluated or
// counted towards the cap, because one fact may be listed for several variables.
void TupleSearch::tryTuples(std::size_t a, std::size_t p, const Choices& choices) {
  std::vector<std::size_t> pick(count_, 0);
  std::size_t tried = 0;
  do {
    std::vector<CCorrelateObjectVt*> tuple(count_);
    std::vector<vt::FactRef> refs;
    bool distinct = true;
    for (std::size_t v = 0; v < count_; ++v) {
      tuple[v] = v == a ? alarm_->fact : v == p ? partner_->fact : choices[v][pick[v]];
      for (std::size_t w = 0; w < v; ++w) distinct = distinct && tuple[w] != tuple[v];
      refs.push_back(v == a ? alarm_->ref : v == p ? partner_->ref : vt::FactRef(tuple[v]));
    }
    // In a do-while, `continue` goes to the condition, so advance() still moves on to the next
    // tuple.
    if (!distinct) continue;
    // capped_ is set only when a further distinct tuple exists: with a cap of 2 and exactly two
    // such tuples, the search counts as complete.
    if (++tried > maxTuples_) {
      capped_ = true;
      return;
    }
    offer(engine_.explainMatch(info_.name, refs), std::move(tuple));
  } while (advance(a, p, choices, pick));
}

// Counts like an odometer: with lists of 2 and 3 facts, picks (0, 2) become (1, 0), and (1, 2)
// wraps and ends the search. With no variables besides `a` and `p` it returns false at once, so
// one tuple is tried.
bool TupleSearch::advance(std::size_t a, std::size_t p, const Choices& choices,
                          std::vector<std::size_t>& pick) const {
  for (std::size_t v = count_; v > 0;) {
    --v;
    if (v == a || v == p) continue;
    if (++pick[v] < choices[v].size()) return true;
    pick[v] = 0;
  }
  return false;
}

void TupleSearch::offer(vt::ExplainResult result, std::vector<CCorrelateObjectVt*> facts) {
  // Strictly further only, so among equals the first tried stays and the order of `others`
  // matters. bestReach_ starts at -2, which lets even an error (-1) be kept.
  if (reach(result) <= bestReach_) return;
  bestReach_ = reach(result);
  best_ = std::move(result);
  bestFacts_ = std::move(facts);
}

// A variable that cannot bind one of the two fails on a test of its own (a
// condition against a constant): that is the answer when nothing binds.
void TupleSearch::offerBindFailure(vt::ExplainResult result, std::size_t variable, CCorrelateObjectVt* fact) {
  const vt::TestOutcome* failed = result.failure();
  if (!failed || !rule_.conditionAt(failed->line)) return;  // a test of the object's kind
  // Only the variable that failed has a fact; the null entries mark the rest as unbound.
  std::vector<CCorrelateObjectVt*> facts(count_, nullptr);
  facts[variable] = fact;
  offer(std::move(result), std::move(facts));
}

}  // namespace fmcorr
