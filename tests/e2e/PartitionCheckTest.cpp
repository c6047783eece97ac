// Whether a rule keeps its alarms to one NE: a table of object and condition
// shapes, the verdict over a rule set with disabled rules, and the example
// rule files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/RuleFile.h"
#include "rules/PartitionCheck.h"

using namespace fmcorr;
using Korvufm::CorrelateRule_t;
using Korvufm::DISABLE;

namespace {

// A rule of `objects` objects (kinds 1/1, 1/2, ...) and the conditions given.
CorrelateRule_t rule(long id, int objects, const std::string& conditions, char state = Korvufm::ENABLE) {
  CorrelateRule_t made;
  made.ruleId = id;
  made.ruleName = "rule " + std::to_string(id);
  made.period = 60;
  made.state = state;
  // The definition repeats the id and period already set on the struct, so both places agree in
  // every rule built here.
  std::string xml = "<rule id=\"" + std::to_string(id) + "\" period=\"60\">";
  // Ids count from 1, since the conditions and the expected reasons name objects by these numbers.
  for (int i = 1; i <= objects; ++i)
    xml += "<object id=\"" + std::to_string(i) + "\" group=\"1\" alarm=\"" + std::to_string(i) + "\"/>";
  // The conditions go in as raw XML, so a case can pass several joined together or an empty
  // string. The action refers to object 1, so a rule needs at least one object.
  made.ruleDefine = xml + conditions + "<action type=\"raise-level\" object=\"1\"/></rule>";
  return made;
}

// A condition that compares one field of two objects: between(3, 2, "nefdn", "eq") relates object
// 3 to object 2. The arguments are not escaped, so they must hold no quotes, ampersands or angle
// brackets.
std::string between(int object, int related, const std::string& field, const std::string& op) {
  return "<condition object=\"" + std::to_string(object) + "\" related=\"" + std::to_string(related) +
         "\" field=\"" + field + "\" operator=\"" + op + "\"/>";
}

// A condition against a constant instead of another object. The value keeps its blanks, which lets
// a case pin one object to "NE=7" and the other to " NE=7 " and expect a single group.
std::string pinned(int object, const std::string& ne) {
  return "<condition object=\"" + std::to_string(object) + "\" field=\"nefdn\" operator=\"eq\" value=\"" +
         ne + "\"/>";
}

// Order and duplicates are kept, so comparing the result also checks the order in which crossings
// are reported.
std::vector<long> ids(const std::vector<RuleCrossing>& crossings) {
  std::vector<long> out;
  for (const RuleCrossing& crossing : crossings) out.push_back(crossing.ruleId);
  return out;
}

// Returns only the enabled rules that cross; disabledCrossing is dropped. A failed load is
// recorded without stopping, so the caller still compares the list it gets.
std::vector<long> crossingInFile(const std::string& path) {
  const Korvufm::RuleFileResult file = Korvufm::loadRuleFile(path);
  EXPECT_TRUE(file.ok()) << path;
  return ids(checkPartitionByNe({file.rules.begin(), file.rules.end()}).crossing);
}

}  // namespace

TEST(PartitionCheck, TiesObjectsOnlyThroughNeFdnEqualities) {
  // A time condition relates two objects without tying them. Added to a pair already tied by NE
  // FDN, it must change neither the groups nor the reason.
  const std::string occurs = between(1, 2, "occurtime", "lt");
  const struct {
    const char* name;
    int objects;
    std::string conditions;
    // The expected partition of object ids. An object tied to nothing still appears, as a group of
    // its own, so two untied objects give {{1}, {2}}.
    std::vector<std::vector<long>> groups;
    // Compared word for word. When there are several groups it names the first object of each of
    // the first two: groups {1, 2} and {3, 4} give "objects 1 and 3".
    std::string reason;
  } cases[] = {
      {"one object",
       1,
       "<condition object=\"1\" field=\"netype\" operator=\"eq\" value=\"9\"/>",
       {{1}},
       "one object"},
      {"tied directly",
       2,
       between(2, 1, "nefdn", "eq") + occurs,
       {{1, 2}},
       "every object tied by NE FDN conditions"},
      {"tied through a chain",
       4,
       between(1, 2, "nefdn", "eq") + between(3, 2, "nefdn", "eq") + between(4, 3, "nefdn", "eq"),
       {{1, 2, 3, 4}},
       "every object tied by NE FDN conditions"},
      {"pinned to one constant NE, blanks aside",
       2,
       pinned(1, "NE=7") + pinned(2, " NE=7 "),
       {{1, 2}},
       "every object tied by NE FDN conditions"},
      {"two groups",
       4,
       between(1, 2, "nefdn", "eq") + between(3, 4, "nefdn", "eq") + between(1, 3, "fdn", "eq"),
       {{1, 2}, {3, 4}},
       "objects 1 and 3 are not tied by an NE condition (fdn eq compares object FDNs, which do not fix the "
       "NE)"},
      {"no condition at all", 2, "", {{1}, {2}}, "objects 1 and 2 are not tied by an NE condition"},
      {"equal object FDNs: an alarm's FDN need not lie under its NE",
       2,
       between(1, 2, "fdn", "eq"),
       {{1}, {2}},
       "objects 1 and 2 are not tied by an NE condition (fdn eq compares object FDNs, which do not fix the "
       "NE)"},
      {"nefdn nested compares the object FDNs",
       2,
       between(1, 2, "nefdn", "nested"),
       {{1}, {2}},
       "objects 1 and 2 are not tied by an NE condition (nefdn nested compares object FDNs, which do not fix "
       "the "
       "NE)"},
      {"different NEs wanted",
       2,
       between(1, 2, "nefdn", "ne") + between(1, 2, "fdn", "nested"),
       {{1}, {2}},
       "objects 1 and 2 are not tied by an NE condition (nefdn ne holds only between different NEs; fdn "
       "nested "
       "compares object FDNs, which do not fix the NE)"},
      {"equal texts and NE types",
       2,
       "<condition object=\"1\" related=\"2\" field=\"appendinfo\" operator=\"eq\" pattern=\"link\" "
       "related-pattern=\"link\"/>" +
           between(1, 2, "netype", "eq"),
       {{1}, {2}},
       "objects 1 and 2 are not tied by an NE condition"},
      {"only one object pinned",
       2,
       pinned(1, "NE=7"),
       {{1}, {2}},
       "objects 1 and 2 are not tied by an NE condition"},
      {"pinned to different NEs",
       2,
       pinned(1, "NE=7") + pinned(2, "NE=8"),
       {{1}, {2}},
       "objects 1 and 2 are not tied by an NE condition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RuleNeTie tie = tieByNe(rule(1, c.objects, c.conditions));
    EXPECT_EQ(tie.groups, c.groups);
    // The flag must agree with the partition: the chain of four ends in one group and is true,
    // while two pairs leave two groups and are false.
    EXPECT_EQ(tie.oneNe, c.groups.size() == 1);
    EXPECT_EQ(tie.reason, c.reason);
  }
}

TEST(PartitionCheck, ARuleThatCannotBeReadIsNotProven) {
  // Starts from a rule whose objects are tied, so only the broken definition below can cause the
  // negative verdict.
  CorrelateRule_t unreadable = rule(1, 2, between(1, 2, "nefdn", "eq"));
  unreadable.ruleDefine = "<rule id=\"1\"";
  const RuleNeTie tie = tieByNe(unreadable);
  EXPECT_FALSE(tie.oneNe);
  EXPECT_EQ(tie.reason, "its objects and conditions cannot be read");
}

TEST(PartitionCheck, DisabledRulesAreNotedButDoNotCount) {
  // Ties objects 1 and 2 only. That covers rule 1, but rule 4 has three objects, so its object 3
  // stays alone and the rule crosses.
  const std::string tied = between(1, 2, "nefdn", "eq");
  const std::vector<CorrelateRule_t> rules = {rule(1, 2, tied), rule(2, 2, between(1, 2, "fdn", "eq")),
                                              rule(3, 1, ""), rule(4, 3, tied, DISABLE),
                                              rule(5, 2, "", DISABLE)};
  const PartitionVerdict verdict = checkPartitionByNe(rules);
  EXPECT_FALSE(verdict.oneNeEach());
  ASSERT_EQ(ids(verdict.crossing), std::vector<long>{2});
  // The index is the position in the vector passed in, counted from 0, not the rule id: rule 2
  // stands at 1.
  EXPECT_EQ(verdict.crossing[0].index, 1u);
  EXPECT_EQ(verdict.crossing[0].ruleName, "rule 2");
  EXPECT_EQ(ids(verdict.disabledCrossing), (std::vector<long>{4, 5}));
  EXPECT_EQ(verdict.disabledCrossing[0].reason, "objects 1 and 3 are not tied by an NE condition");

  // With rule 2 gone, the enabled rules 1 and 3 each keep to one NE. Rule 4 still crosses and is
  // still listed, but being disabled it does not turn the verdict.
  const PartitionVerdict withoutRule2 = checkPartitionByNe({rules[0], rules[2], rules[3]});
  EXPECT_TRUE(withoutRule2.oneNeEach());
  EXPECT_EQ(ids(withoutRule2.disabledCrossing), std::vector<long>{4});
}

// The hand-written examples tie every pair through NE FDNs. The example
// network relates the two ends of a link on two NEs by design (104), and
// meets on object FDNs elsewhere (103, 105, 106).
TEST(PartitionCheck, ExampleRuleFiles) {
  EXPECT_EQ(crossingInFile(FMC_EXAMPLES_DIR "/rules/correlation-rules.xml"), std::vector<long>{});
  // The match is exact, so an example rule that starts or stops crossing has to be reflected in
  // this list.
  EXPECT_EQ(crossingInFile(FMC_EXAMPLES_DIR "/network/rules.xml"), (std::vector<long>{103, 104, 105, 106}));
}
