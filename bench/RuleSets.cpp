// The rule-set-shaped workload and our engine's side of it.
#include "RuleSets.h"

#include <cstdio>
#include <stdexcept>

#include "Random.h"

namespace bench::rulesets {

namespace {

// skewed(29) gives 0 to 28, so roots come out as kinds 1 to 29, with kind 1 the likeliest.
int rootKind(Random& r) { return 1 + r.skewed(kRootKinds); }
// Shifted past the noisy kind and the roots: a draw of 0 gives kind 30, a draw of 29 gives kind
// 59.
int childKind(Random& r) { return 1 + kRootKinds + r.skewed(kChildKinds); }
int otherRootKind(Random& r, int root) {
  // Draws from one value fewer and steps over `root`, so no retry is needed. With root 5, a draw
  // of 4 stays 4, 5 becomes 6 and 28 becomes 29.
  int k = 1 + r.skewed(kRootKinds - 1);
  return k >= root ? k + 1 : k;  // two different kinds: CLIPS could bind one fact to both
}

std::string neName(std::size_t ne) { return "NE=" + std::to_string(20000000 + ne); }

// The kind-to-id arithmetic must agree with makeAlarms and with kindSlots on the CLIPS side, or
// the rules match nothing. Kind 30 is GroupID 3, AlmId 2030.
std::string vtKind(char var, int kind) {
  const std::string v(1, var);
  return v + ".GroupID == " + std::to_string(1 + kind % 4) + ";\n" + v +
         ".AlmId == " + std::to_string(2000 + kind) + ";\n";
}

}  // namespace

std::vector<Rule> makeRules(int count) {
  // The fixed seed makes the rules repeatable, but each depends on all draws before it: adding,
  // dropping or reordering a draw changes every later rule. A longer list still begins with the
  // same rules as a shorter one.
  Random random(20250115);
  std::vector<Rule> rules;
  for (int k = 0; k < count; ++k) {
    Rule r;
    char name[16];
    std::snprintf(name, sizeof name, "rs_%04d", k);
    r.name = name;
    r.priority = static_cast<int>(random.below(9));  // 0..8: below the noise discard
    const int roll = static_cast<int>(random.below(100));
    // Rule 0 overrides the priority drawn above. At 9 it outranks the others' 0 to 8, so noisy
    // alarms are gone before another rule can fire on them.
    if (k == 0) {
      r.shape = Shape::Discard;
      r.priority = 9;
      r.kinds = {0};
    } else if (roll < 40) {
      r.shape = Shape::MaskOnNe;
      // Braced lists are evaluated left to right, so the root is drawn before the consequence
      // whatever the compiler.
      r.kinds = {rootKind(random), childKind(random)};
    } else if (roll < 60) {
      r.shape = Shape::MaskNested;
      r.kinds = {rootKind(random), childKind(random)};
      r.occurLess = random.chance(0.5);
    } else if (roll < 80) {
      r.shape = Shape::MaskUnderPair;
      const int root = rootKind(random);
      r.kinds = {root, otherRootKind(random, root), childKind(random)};
    } else if (roll < 85) {
      r.shape = Shape::LevelWhenMet;
      const int root = rootKind(random);
      r.kinds = {root, otherRootKind(random, root)};
      r.level = 1 + static_cast<int>(random.below(4));
    } else {
      r.shape = Shape::Discard;
      r.kinds = {childKind(random)};
      r.ne = neName(random.below(kNetworkElements));
    }
    // A quarter of the rules name the noisy kind in place of one of theirs:
    // matches built for them go stale, the discard having fired first.
    if (k > 0 && random.chance(0.25)) r.kinds[random.below(r.kinds.size())] = 0;
    rules.push_back(std::move(r));
  }
  return rules;
}

std::vector<bench::Alarm> makeAlarms(std::size_t count) {
  Random random(19991231);
  std::vector<bench::Alarm> alarms;
  alarms.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    bench::Alarm a;
    // Numbering starts at 1 because ClipsRun::fired takes a csn of 0 to mean that nothing was
    // removed.
    a.csn = static_cast<long>(k + 1);
    // The second chance splits the remaining 92 % evenly, about 46 % roots and 46 % consequences.
    const int kind = random.chance(0.08) ? 0 : random.chance(0.5) ? rootKind(random) : childKind(random);
    a.groupId = 1 + kind % 4;
    a.almId = 2000 + kind;
    a.nefdn = neName(random.below(kNetworkElements));
    a.fdn = a.nefdn;
    // Depth 0 leaves the bare NE, 1 adds a board, 2 a board and a port, a third of the alarms
    // each. Extending nefdn is what keeps nested FDNs on one NE.
    const std::size_t depth = random.below(3);
    if (depth > 0) a.fdn += ".Board=" + std::to_string(random.below(kBoards));
    if (depth > 1) a.fdn += ".Port=" + std::to_string(random.below(kPorts));
    // The offset runs from -30 to +30 s, so arrival order is not occurrence order: alarm 100 may
    // occur before alarm 60, and the time tests have real work to do.
    a.occur = kBaseUtc + static_cast<long>(k) + static_cast<long>(random.below(61)) - 30;
    alarms.push_back(std::move(a));
  }
  return alarms;
}

// Holding 6,000 allows 19,000 alarms: three times the target for what the rules remove, plus ten
// batches of slack for small targets.
std::size_t streamLength(std::size_t held) { return held * 3 + 10 * kBatch; }

std::string vtRuleText(const Rule& rule) {
  std::string decls, tests, act;
  for (std::size_t k = 0; k < rule.kinds.size(); ++k) {
    // Variables are lettered by position in `kinds`, and the shapes below refer to a, b and c by
    // name, so the order makeRules stores them in matters.
    const char var = static_cast<char>('a' + k);
    decls += std::string("CCorrelateObject ") + var + ";\n";
    tests += vtKind(var, rule.kinds[k]);
  }
  switch (rule.shape) {
    case Shape::Discard:
      if (!rule.ne.empty()) tests += "a.NEFDN == \"" + rule.ne + "\";\n";
      act = "APPLY\n{\na.Discard();\n}\nREMOVE a;\n";
      break;
    case Shape::MaskOnNe:
      // The first argument 1 asks for strictly earlier: a root and a consequence of the same
      // second do not match.
      tests += "a.MatchNEFDN(b.NEFDN) != 0;\na.OccurTimeLess(1,b.lOccurUtc) != 0;\n";
      act = "APPLY\n{\na.MaskAlm(b);\nb.Tag = 1;\n}\nREMOVE b;\n";
      break;
    case Shape::MaskNested:
      // No NE test is needed, since nested FDNs of this stream share their NE.
      tests += "a.NestedFDN(b.FDN) != 0;\n";
      if (rule.occurLess) tests += "a.OccurTimeLess(1,b.lOccurUtc) != 0;\n";
      act = "APPLY\n{\na.MaskAlm(b);\nb.Tag = 1;\n}\nREMOVE b;\n";
      break;
    case Shape::MaskUnderPair:
      // The second root, b, has only to be on a's NE; time and nesting tie c to a alone. Each
      // further b on that NE therefore builds another match for the same c.
      tests +=
          "a.MatchNEFDN(b.NEFDN) != 0;\na.NestedFDN(c.FDN) != 0;\na.OccurTimeLess(1,c.lOccurUtc) != 0;\n";
      act = "APPLY\n{\na.MaskAlm(c);\nc.Tag = 1;\n}\nREMOVE c;\n";
      break;
    case Shape::LevelWhenMet:
      tests += "a.MatchFDN(b.FDN) != 0;\n";
      act = "APPLY\n{\na.AlmLevel = " + std::to_string(rule.level) + ";\n}\n";
      break;
  }
  return "RULE " + rule.name + "\n{\nPRIORITY = " + std::to_string(rule.priority) + ";\n" + decls +
         "FACT\n{\n" + tests + "}\nACT\n{\n" + act + "}\n}\n";
}

VtRun::VtRun(const std::vector<Rule>& rules) {
  prepareEngine(engine_);
  for (const Rule& r : rules) {
    if (engine_.RegisterRule(vtRuleText(r).c_str(), VT_RULE_TYPE_NORMAL) != 0) {
      throw std::runtime_error(engine_.lastError().toString());
    }
  }
}

Result VtRun::run(std::vector<std::unique_ptr<BenchAlarm>>& facts, std::size_t held) {
  // The engine's count runs on across calls, so the difference is what belongs to this run.
  const std::uint64_t matchedBefore = engine_.stats().matched;
  Result r;
  insertUntilHeld(engine_, facts, held, r.run);
  r.matches = engine_.stats().matched - matchedBefore;
  return r;
}

}  // namespace bench::rulesets
