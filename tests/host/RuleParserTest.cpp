// The rule parser: definitions to formal rules, all or nothing, its
// restriction and its steering.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/ResultCode.h"
#include "host/RuleParser.h"

using namespace Korvufm;

namespace {

// Sends definitions through the one shared CRuleParser and checks the return code, the formal
// rules and the result map together. The formal list changes only when every rule of a call can be
// reduced; otherwise the numbers of the failing rules are added to the result map under kFailed.
// The restriction, the forced failures and the call count live in the shared parser, so the
// fixture resets it around each test. This definition is the good rule throughout: two objects,
// three conditions and two actions, which are the counts the restriction test relies on.
const char* const kWorkedExample =
    R"(<rule id="1001" name="Board fault masks port down" period="60" priority="5" state="enable">
  <object id="1" group="1" alarm="100"/>
  <object id="2" group="1" alarm="200"/>
  <condition object="1" related="2" field="nefdn" operator="eq"/>
  <condition object="1" related="2" field="occurtime" operator="lt"/>
  <condition object="2" field="location" operator="eq" value="3" pattern="slot"/>
  <action type="raise-level" object="1"/>
  <action type="mask" object="2"/>
</rule>)";

// Sets only the number and the definition. A priority seen in a formal rule therefore comes from
// the definition's attribute, not from the record.
CorrelateRule_t makeRule(long id, const std::string& define) {
  CorrelateRule_t rule;
  rule.ruleId = id;
  rule.ruleDefine = define;
  return rule;
}

// Resets before a test so that nothing left by an earlier user of the parser counts, and after it
// so that a narrowed restriction or a forced failure does not reach later tests.
class RuleParserTest : public ::testing::Test {
 protected:
  void SetUp() override { CRuleParser::Instance()->resetForTests(); }
  void TearDown() override { CRuleParser::Instance()->resetForTests(); }
  // A const view: reductions and reads go through it, while changes to the parser are made visibly
  // through Instance().
  const CRuleParser& parser() const { return *CRuleParser::Instance(); }
};

}  // namespace

TEST_F(RuleParserTest, ReducesTheWorkedExampleInDocumentOrder) {
  std::list<RuleFormal_t> formal;
  RuleResultMap result;
  // Stops the test on failure, because the lines below take front() of the list.
  ASSERT_EQ(parser().XmlRuleToFormRule({makeRule(1001, kWorkedExample)}, formal, result),
            ResultCode::kSuccess);
  EXPECT_TRUE(result.empty());
  ASSERT_EQ(formal.size(), 1u);
  const RuleFormal_t& f = formal.front();
  // The record and the definition both say 1001 here, so this does not tell which one is used; the
  // next test does, with 42 against 1.
  EXPECT_EQ(f.ruleNo, 1001);
  EXPECT_EQ(f.priority, 5);

  ASSERT_EQ(f.objs.size(), 2u);
  EXPECT_EQ(f.objs.front().objId, 1);
  EXPECT_EQ(f.objs.front().almInfo, AlarmInfo_t(1, 100));
  EXPECT_EQ(f.objs.back().objId, 2);
  EXPECT_EQ(f.objs.back().almInfo, AlarmInfo_t(1, 200));

  ASSERT_EQ(f.conds.size(), 3u);
  auto cond = f.conds.begin();
  // The four numbers are object, related object, field and operator: "nefdn" becomes 2 and "eq"
  // becomes 1.
  EXPECT_EQ((std::vector<long>{cond->objId, cond->relObjId, cond->field_id, cond->oper_id}),
            (std::vector<long>{1, 2, 2, 1}));
  ++cond;
  // "occurtime" becomes field 3 and "lt" becomes operator 3.
  EXPECT_EQ((std::vector<long>{cond->objId, cond->relObjId, cond->field_id, cond->oper_id}),
            (std::vector<long>{1, 2, 3, 3}));
  ++cond;
  // Without a related attribute the related object is 0, which cannot clash with a real one
  // because object numbers start at 1. "location" becomes field 4.
  EXPECT_EQ((std::vector<long>{cond->objId, cond->relObjId, cond->field_id, cond->oper_id}),
            (std::vector<long>{2, 0, 4, 1}));
  EXPECT_EQ(cond->value, "3");
  EXPECT_EQ(cond->ownPattern, "slot");
  // An absent pattern attribute reads as an empty string, not as a failure.
  EXPECT_EQ(cond->relPattern, "");

  ASSERT_EQ(f.acts.size(), 2u);
  // "raise-level" becomes action 1 and "mask" becomes 3.
  EXPECT_EQ(f.acts.front().actId, 1);
  EXPECT_EQ(f.acts.front().objId, 1);
  EXPECT_EQ(f.acts.back().actId, 3);
  EXPECT_EQ(f.acts.back().objId, 2);
}

TEST_F(RuleParserTest, KeepsInputOrderTakesRuleNoFromTheRecordAndPassesCodesThrough) {
  // The rule number comes from the record, not the definition's id; numeric
  // codes pass as they are and unknown words become 0 for the generator to refuse.
  const std::string second =
      "<rule id=\"1\" period=\"5\">"
      "<object id=\"26\" group=\"-3\" alarm=\"7\"/>"
      "<condition object=\"26\" field=\"nefdm\" operator=\"8\" value=\"x\"/>"
      "<condition object=\"26\" field=\"5\" operator=\"ne\" value=\"a&amp;b\" pattern=\"&lt;k&gt;\" "
      "related-pattern=\"q&quot;\"/>"
      "<condition object=\"26\" field=\"nefdn\" operator=\"eq\" value=\"NE=a&amp;b\"/>"
      "<action type=\"set-level\" object=\"26\" value=\"2\"/>"
      "<action type=\"explode\" object=\"26\"/>"
      "<note>ignored</note>"
      "</rule>";
  std::list<RuleFormal_t> formal;
  RuleResultMap result;
  ASSERT_EQ(
      parser().XmlRuleToFormRule({makeRule(1001, kWorkedExample), makeRule(42, second)}, formal, result),
      ResultCode::kSuccess);
  ASSERT_EQ(formal.size(), 2u);
  EXPECT_EQ(formal.front().ruleNo, 1001);
  const RuleFormal_t& f = formal.back();
  EXPECT_EQ(f.ruleNo, 42);
  // Without a priority attribute the rule gets 0.
  EXPECT_EQ(f.priority, 0);
  // Negative group numbers are accepted. The object's number, 26, is the highest allowed; 27 is
  // refused in the test of bad definitions.
  EXPECT_EQ(f.objs.front().almInfo, AlarmInfo_t(-3, 7));
  ASSERT_EQ(f.conds.size(), 3u);
  auto cond = f.conds.begin();
  // The misspelt "nefdm" gives 0 while the operator "8" of the same condition passes as a number,
  // and the call still succeeds.
  EXPECT_EQ(cond->field_id, 0);
  EXPECT_EQ(cond->oper_id, 8);
  ++cond;
  // Location and additional-information texts travel XML-escaped; the generator unescapes them.
  EXPECT_EQ(cond->field_id, 5);
  // The field was given as the number 5 and the operator as the word "ne", so the two forms can be
  // mixed in one condition.
  EXPECT_EQ(cond->oper_id, 2);
  EXPECT_EQ(cond->value, "a&amp;b");
  EXPECT_EQ(cond->ownPattern, "&lt;k&gt;");
  EXPECT_EQ(cond->relPattern, "q&quot;");
  ++cond;
  EXPECT_EQ(cond->value, "NE=a&b");  // an FDN goes to fdn2Oid as written
  ASSERT_EQ(f.acts.size(), 2u);
  // "set-level" becomes action 2 and keeps its value attribute as text.
  EXPECT_EQ(f.acts.front().actId, 2);
  EXPECT_EQ(f.acts.front().value, "2");
  // The unknown "explode" stays in the list with code 0 instead of being dropped, whereas the note
  // element leaves no trace.
  EXPECT_EQ(f.acts.back().actId, 0);
}

TEST_F(RuleParserTest, ABadDefinitionFailsTheWholeCallAndIsRecorded) {
  struct Case {
    const char* what;
    std::string define;
  };
  // A valid object, so that the cases using it fail because of the part under test and not for
  // want of an object.
  const std::string objectOnly = "<object id=\"1\" group=\"1\" alarm=\"1\"/>";
  // Each row breaks one rule of the format. 4294967296 is 2 to the power of 32, one more than 32
  // bits can hold, and "6o" starts with a digit but is not a number as a whole.
  const Case cases[] = {
      {"empty", ""},
      {"not XML", "<rule id=\"1\"><object"},
      {"not a rule", "<rules/>"},
      {"two elements", "<rule/><rule/>"},
      {"priority not a number", "<rule priority=\"high\">" + objectOnly + "</rule>"},
      {"object without group", "<rule><object id=\"1\" alarm=\"1\"/></rule>"},
      {"alarm out of 32 bits", "<rule><object id=\"1\" group=\"1\" alarm=\"4294967296\"/></rule>"},
      {"object number 27", "<rule><object id=\"27\" group=\"1\" alarm=\"1\"/></rule>"},
      {"object number 0", "<rule><object id=\"0\" group=\"1\" alarm=\"1\"/></rule>"},
      {"related 27", "<rule>" + objectOnly + "<condition object=\"1\" related=\"27\"/></rule>"},
      {"condition without object", "<rule>" + objectOnly + "<condition field=\"nefdn\"/></rule>"},
      {"action object 6o", "<rule>" + objectOnly + "<action type=\"mask\" object=\"6o\"/></rule>"},
      // Read as "3" otherwise, and as "a" for the hexadecimal form.
      {"value holding &#0;",
       "<rule>" + objectOnly +
           "<condition object=\"1\" field=\"location\" operator=\"eq\" value=\"3&#0;9\"/></rule>"},
      {"pattern holding &#x0;", "<rule>" + objectOnly +
                                    "<condition object=\"1\" field=\"location\" operator=\"eq\" value=\"3\""
                                    " pattern=\"a&#x0;b\"/></rule>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::list<RuleFormal_t> formal(1);
    formal.front().ruleNo = -1;  // what the caller had stays as it was
    // An entry under another code is already there, which shows that a failing call adds to the
    // map and does not clear it.
    RuleResultMap result{{ResultCode::kRuleEngineRefused, {9}}};
    // Good and bad rules alternate. Both 2 and 4 must be recorded, so the parser has to go on
    // after the first bad rule, and the good rules 1 and 3 must still not be delivered.
    const std::list<CorrelateRule_t> rules{makeRule(1, kWorkedExample), makeRule(2, c.define),
                                           makeRule(3, kWorkedExample), makeRule(4, c.define)};
    EXPECT_EQ(parser().XmlRuleToFormRule(rules, formal, result), ResultCode::kFailed);
    ASSERT_EQ(formal.size(), 1u);
    EXPECT_EQ(formal.front().ruleNo, -1);
    EXPECT_EQ(result, (RuleResultMap{{ResultCode::kFailed, {2, 4}}, {ResultCode::kRuleEngineRefused, {9}}}));
  }
}

TEST_F(RuleParserTest, ARuleBeyondTheRestrictionFails) {
  // The order is objects, conditions, actions. The worked example has 2, 3 and 2, so it exceeds
  // the last two limits.
  CRuleParser::Instance()->setRestriction({2, 2, 1});
  std::list<RuleFormal_t> formal;
  RuleResultMap result;
  EXPECT_EQ(parser().XmlRuleToFormRule({makeRule(1001, kWorkedExample)}, formal, result),
            ResultCode::kFailed);
  EXPECT_TRUE(formal.empty());
  EXPECT_EQ(result, (RuleResultMap{{ResultCode::kFailed, {1001}}}));

  // Exactly the counts of the worked example: a rule that just reaches a limit still passes.
  CRuleParser::Instance()->setRestriction({2, 3, 2});
  // Calls add to the result map, so the failure recorded above has to be removed by the caller.
  result.clear();
  EXPECT_EQ(parser().XmlRuleToFormRule({makeRule(1001, kWorkedExample)}, formal, result),
            ResultCode::kSuccess);
  EXPECT_EQ(formal.size(), 1u);
}

TEST_F(RuleParserTest, SteeringFailsLoadingTheRestrictionOrEveryReduction) {
  RuleRestrict_t restrict;
  // Set to a value other than the expected 5, so that the 5 below can only have come from the
  // load.
  restrict.maxObjects = 0;
  CRuleParser::Instance()->setRestriction({5, 6, 7});
  ASSERT_EQ(parser().LoadFormRestriction(restrict), ResultCode::kSuccess);
  EXPECT_EQ(restrict.maxObjects, 5u);
  EXPECT_EQ(restrict.maxConditions, 6u);
  EXPECT_EQ(restrict.maxActions, 7u);
  CRuleParser::Instance()->setFailLoadFormRestriction(true);
  EXPECT_EQ(parser().LoadFormRestriction(restrict), ResultCode::kFailed);

  // Both definitions are good, so the failure comes from the switch alone, and every rule of the
  // call is recorded.
  CRuleParser::Instance()->setFailXmlRuleToFormRule(true);
  std::list<RuleFormal_t> formal;
  RuleResultMap result;
  EXPECT_EQ(
      parser().XmlRuleToFormRule({makeRule(1, kWorkedExample), makeRule(2, kWorkedExample)}, formal, result),
      ResultCode::kFailed);
  EXPECT_TRUE(formal.empty());
  EXPECT_EQ(result, (RuleResultMap{{ResultCode::kFailed, {1, 2}}}));

  // An empty list still counts as a call.
  CRuleParser::Instance()->setFailXmlRuleToFormRule(false);
  result.clear();
  EXPECT_EQ(parser().XmlRuleToFormRule({}, formal, result), ResultCode::kSuccess);
  EXPECT_TRUE(result.empty());
  // The forced failure and the empty list make two calls; loading the restriction is not counted.
  EXPECT_EQ(parser().xmlRuleToFormRuleCalls(), 2);
}

TEST_F(RuleParserTest, ConcurrentReductionsAgree) {
  std::vector<std::thread> threads;
  std::vector<long> codes(8, 0);
  for (std::size_t t = 0; t < codes.size(); ++t) {
    // t is captured by value because the loop changes it while the threads run. Each thread writes
    // only its own element of codes, so the vector needs no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::list<RuleFormal_t> formal;
        RuleResultMap result;
        const long code =
            parser().XmlRuleToFormRule({makeRule(static_cast<long>(t), kWorkedExample)}, formal, result);
        if (code != ResultCode::kSuccess || formal.size() != 1 ||
            formal.front().ruleNo != static_cast<long>(t))
          return;
        // Thread 0 rewrites the restriction while the others read it. The limits are wide enough
        // for the worked example, so no reduction may fail because of it.
        if (t == 0) CRuleParser::Instance()->setRestriction({26, 64, 32});
      }
      codes[t] = ResultCode::kSuccess;
    });
  }
  // The results and the call count are read only after every thread has ended.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(codes, std::vector<long>(8, ResultCode::kSuccess));
  // 8 threads times 50 calls. A lost count, or a thread that returned early, would give less.
  EXPECT_EQ(parser().xmlRuleToFormRuleCalls(), 400);
}
