// The lint of `check`: each warning kind on the smallest rule set that shows
// it, and the rule sets that must stay quiet beside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/RuleLint.h"

using namespace fmcorr;
using Korvufm::DISABLE;
using Korvufm::ENABLE;

namespace {

// Objects of kinds 1/1, 1/2, ... and the body after them.
PlacedRule rule(const std::string& file, int line, long id, long period, std::vector<int> alarms,
                const std::string& body, char state = ENABLE, long priority = 0) {
  // The fields and the XML below carry the same ID, period and priority. The state stands in the
  // field alone, so a rule passed as DISABLE has the same XML as an enabled one.
  PlacedRule placed{file, line, {}};
  placed.rule.ruleId = id;
  placed.rule.period = period;
  placed.rule.state = state;
  placed.rule.priority = priority;
  std::string xml = "<rule id=\"" + std::to_string(id) + "\" period=\"" + std::to_string(period) +
                    "\" priority=\"" + std::to_string(priority) + "\">";
  // Object IDs count from 1 in the order of `alarms`, whatever the kinds are: {1, 3} gives object
  // 1 of kind 1/1 and object 2 of kind 1/3. The bodies name objects by these IDs, not by alarm.
  for (std::size_t i = 0; i < alarms.size(); ++i)
    xml += "<object id=\"" + std::to_string(i + 1) + "\" group=\"1\" alarm=\"" + std::to_string(alarms[i]) +
           "\"/>";
  placed.rule.ruleDefine = xml + body + "</rule>";
  placed.rule.convertClassKey();
  return placed;
}

// The join names objects 1 and 2, so it fits only rules with at least two alarms. The one-alarm
// rules in the tests pass a bare action as their body instead.
const std::string kJoin = "<condition object=\"1\" related=\"2\" field=\"nefdn\" operator=\"eq\"/>";
// Object 1 is left as the root: with alarms {1, 3}, 1/3 is masked under 1/1.
const std::string kMask2 = kJoin + "<action type=\"mask\" object=\"2\"/>";
// Differs from kMask2 in the action alone, so two rules on {1, 2} with these bodies disagree about
// 1/2 and nothing else.
const std::string kDiscard2 = kJoin + "<action type=\"discard\" object=\"2\"/>";

// Whole messages are compared, so wording, file positions, number and order of the warnings all
// count.
std::vector<std::string> texts(const std::vector<RuleWarning>& warnings) {
  std::vector<std::string> out;
  for (const RuleWarning& warning : warnings) out.push_back(warning.toString());
  return out;
}

}  // namespace

TEST(RuleLint, WarnsAboutRulesThatCannotDoAnythingUseful) {
  const std::string maskBoth =
      kJoin + "<action type=\"mask\" object=\"1\"/><action type=\"mask\" object=\"2\"/>";
  // In the second case rule 1 waits 30 s, while the longest period on both 1/1 and 1/3 is the 300
  // s of rule 2, so its own has no effect. Rule 3 is outwaited on 1/1 too, but 1/4 has only its
  // 120 s, so it stays quiet: the warning needs every kind of a rule to be overridden.
  const struct {
    const char* name;
    std::vector<PlacedRule> rules;
    std::vector<std::string> warnings;
  } cases[] = {
      {"equal periods on a shared kind, a discard, one root",
       {rule("a.xml", 2, 1, 60, {1, 2}, kMask2), rule("a.xml", 9, 2, 60, {1, 3}, kMask2),
        rule("a.xml", 16, 3, 30, {9}, "<action type=\"discard\" object=\"1\"/>")},
       {}},
      {"longer periods of other rules on every kind override, also from another file",
       {rule("a.xml", 2, 1, 30, {1, 3}, kMask2), rule("b.xml", 5, 2, 300, {1, 3}, kMask2),
        rule("b.xml", 12, 3, 120, {1, 4}, kMask2)},
       {"a.xml:2: rule 1: warning: alarms 1/1 wait 300 s, the period of rule 2 (b.xml:5), alarms 1/3 wait "
        "300 s, the period of rule 2 (b.xml:5); this rule's 30 s has no effect on them"}},
      {"a disabled rule gives its kinds no period",
       {rule("a.xml", 2, 1, 30, {1, 2}, kMask2), rule("a.xml", 9, 2, 300, {1, 3}, kMask2, DISABLE)},
       {}},
      {"period 0 with a kind that no rule holds, and with every kind held by others",
       {rule("a.xml", 2, 1, 0, {1, 2}, kMask2), rule("a.xml", 9, 2, 0, {1, 3}, kMask2),
        rule("a.xml", 16, 3, 60, {1, 3}, kMask2)},
       {"a.xml:2: rule 1: warning: period 0: alarms 1/2 are held by no rule, so it never fires",
        "a.xml:9: rule 2: warning: period 0: it adds no waiting time and fires only while the periods of "
        "other rules hold its alarms"}},
      {"every object masked, and a single object masking itself",
       {rule("a.xml", 2, 1, 60, {1, 2}, maskBoth),
        rule("a.xml", 9, 2, 60, {3}, "<action type=\"mask\" object=\"1\"/>")},
       {"a.xml:2: rule 1: warning: it masks all its objects: no root is left to mask them under",
        "a.xml:9: rule 2: warning: its only object masks itself: there is no root to mask it under"}},
      {"an ID used in two files, also by a disabled rule; disabled rules are not linted otherwise",
       {rule("a.xml", 2, 7, 60, {1, 2}, kMask2),
        rule("b.xml", 3, 7, 0, {3}, "<action type=\"mask\" object=\"1\"/>", DISABLE),
        rule("c.xml", 4, 7, 60, {1, 2}, kMask2)},
       {"b.xml:3: rule 7: warning: rule ID 7 is also used at a.xml:2",
        "c.xml:4: rule 7: warning: rule ID 7 is also used at a.xml:2"}},
      {"equal priorities acting differently on a shared kind; other priorities and equal actions stay quiet",
       {rule("a.xml", 2, 1, 60, {1, 2}, kMask2), rule("a.xml", 9, 2, 60, {1, 2}, kDiscard2),
        rule("a.xml", 16, 3, 60, {1, 2}, kDiscard2, ENABLE, 5), rule("a.xml", 23, 4, 60, {1, 3}, kMask2),
        rule("a.xml", 30, 5, 60, {3, 4}, kJoin + "<action type=\"set-level\" object=\"1\" value=\"2\"/>"),
        rule("a.xml", 37, 6, 60, {1, 2}, kMask2, DISABLE)},
       {"a.xml:9: rule 2: warning: priority 0 as rule 1 (a.xml:2): on alarms 1/2 rule 1 masks and this rule "
        "discards; which acts first depends on placement (on one engine the rule written first, on several "
        "the rule manager's placement order): give them different priorities",
        "a.xml:30: rule 5: warning: priority 0 as rule 4 (a.xml:23): on alarms 1/3 rule 4 masks and this "
        "rule "
        "sets the level to 2; which acts first depends on placement (on one engine the rule written first, "
        "on "
        "several the rule manager's placement order): give them different priorities"}},
      {"a chain of equal priorities: whether the middle alarm roots or is masked first depends on placement",
       {rule("a.xml", 2, 1, 60, {1, 2}, kMask2), rule("a.xml", 9, 2, 60, {2, 3}, kMask2)},
       {"a.xml:9: rule 2: warning: priority 0 as rule 1 (a.xml:2): on alarms 1/2 rule 1 masks and this rule "
        "does nothing; which acts first depends on placement (on one engine the rule written first, on "
        "several "
        "the rule manager's placement order): give them different priorities"}},
  };
  // In the equal-priority case rules 1 and 4 share 1/1, but neither acts on it, so they give no
  // warning. Rules 4 and 5 share 1/3, which one masks and the other sets to level 2, so they do.
  // An action on one side is enough: in the chain case rule 2 merely has 1/2 as its root.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(lintRules(c.rules)), c.warnings);
  }
}

// A disabled rule counts in the total and gives neither kinds nor periods: the 900 s and kinds 1/4
// and 1/5 of rule 3 are left out. The kinds are distinct ones, so {1, 2} and {1, 3} make three, as
// 1/1 is shared.
TEST(RuleLint, DescribesTheEnabledRulesKindsAndPeriods) {
  EXPECT_EQ(describeRules({rule("a.xml", 2, 1, 5, {1, 2}, kMask2), rule("a.xml", 9, 2, 300, {1, 3}, kMask2),
                           rule("a.xml", 16, 3, 900, {4, 5}, kMask2, DISABLE)}),
            "3 rules, 1 disabled, 3 alarm kinds, periods 5\u2013300 s");
  // One rule and one kind take the singular, and a single period is printed alone, not as a range.
  EXPECT_EQ(describeRules({rule("a.xml", 2, 1, 60, {1}, "<action type=\"discard\" object=\"1\"/>")}),
            "1 rule, 0 disabled, 1 alarm kind, period 60 s");
  // Without an enabled rule there is no period to name, so that part of the text is dropped.
  EXPECT_EQ(describeRules({rule("a.xml", 2, 1, 60, {1, 2}, kMask2, DISABLE)}),
            "1 rule, 1 disabled, 0 alarm kinds");
  EXPECT_EQ(describeRules({}), "0 rules, 0 disabled, 0 alarm kinds");
}
