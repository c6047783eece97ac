// How far one rule gets with a named alarm and one partner, or with the
// alarm on its own (a rule of one object): the two bound to every pair of
// the rule's variables they can take, the other variables to held facts,
// each choice tried up to a cap, the furthest outcome kept. ExplainRecorder
// runs one search per rule and pair, on the replay's thread.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "explain/ExplainRules.h"
#include "vtengine/VtRuleEngine.h"

namespace Korvufm {
class CCorrelateObjectVt;
}

namespace fmcorr {

class TupleSearch {
 public:
  // A fact as the search binds it, and as the engine takes it.
  struct Bound {
    Korvufm::CCorrelateObjectVt* fact;
    vt::FactRef ref;
  };

  // How far a rule got: every test held beats any failure; else more tests held.
  static long reach(const vt::ExplainResult& result);

  TupleSearch(const VtRuleEngine& engine, const vt::RuleInfo& info, const ExplainRule& rule,
              std::size_t maxTuples);

  // `others`: the held facts that may take the other variables, in the
  // order they are to be tried; neither the alarm nor its partner.
  void run(const Bound& alarm, const Bound* partner, std::vector<Korvufm::CCorrelateObjectVt*> others);

  // Whether the rule could bind the two at all; the rest means nothing without.
  bool found() const { return bestReach_ >= -1; }
  const vt::ExplainResult& result() const { return best_; }
  vt::ExplainResult takeResult() { return std::move(best_); }
  // Per variable of the rule, the fact of the furthest outcome; null when unbound.
  const std::vector<Korvufm::CCorrelateObjectVt*>& facts() const { return bestFacts_; }
  bool capped() const { return capped_; }

 private:
  using Choices = std::vector<std::vector<Korvufm::CCorrelateObjectVt*>>;

  void tryAlarmAt(std::size_t a);
  void tryPairAt(std::size_t a, std::size_t p);
  // The held facts each other variable can bind; false when one binds none.
  bool chooseOthers(std::size_t a, std::size_t p, Choices& choices) const;
  void tryTuples(std::size_t a, std::size_t p, const Choices& choices);
  // The next choice, the last variable fastest; false when all wrapped.
  bool advance(std::size_t a, std::size_t p, const Choices& choices, std::vector<std::size_t>& pick) const;
  void offer(vt::ExplainResult result, std::vector<Korvufm::CCorrelateObjectVt*> facts);
  void offerBindFailure(vt::ExplainResult result, std::size_t variable, Korvufm::CCorrelateObjectVt* fact);

  const VtRuleEngine& engine_;
  const vt::RuleInfo& info_;
  const ExplainRule& rule_;
  const std::size_t maxTuples_;
  const std::size_t count_;  // the rule's variables
  const std::size_t none_;   // the partner's variable when there is none
  const Bound* alarm_ = nullptr;
  const Bound* partner_ = nullptr;
  std::vector<Korvufm::CCorrelateObjectVt*> others_;

  vt::ExplainResult best_;
  long bestReach_ = -2;
  std::vector<Korvufm::CCorrelateObjectVt*> bestFacts_;
  bool capped_ = false;
};

}  // namespace fmcorr
