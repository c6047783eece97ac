// The rule text generator: whole rules from their definitions, byte for
// byte; what a failure leaves behind; the rule name read back; and every
// statement form the translators write, registered with a started engine.
#include <gtest/gtest.h>

#include <locale>
#include <set>
#include <sstream>
#include <string>

#include "EngineFixture.h"
#include "TranslatorAccess.h"
#include "fm/correlate_engine_vt.h"
#include "host/ResultCode.h"
#include "host/RuleParser.h"
#include "host/TimeUtil.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::AlarmInfo_t;
using Korvufm::CCorrelateEngine;
using Korvufm::CCorrelateEngineVt;
using Korvufm::CorrelateRule_t;

namespace {

// Each object becomes one fact variable named by its id, 1 as a and 2 as b. A condition with a
// related object compares two facts instead of a fact and a value.
const char* const kBoardMasksPort =
    "<rule id=\"1001\" name=\"Board fault masks port down\" period=\"60\" priority=\"5\">"
    "<object id=\"1\" group=\"1\" alarm=\"100\"/>"
    "<object id=\"2\" group=\"1\" alarm=\"200\"/>"
    "<condition object=\"1\" related=\"2\" field=\"nefdn\" operator=\"eq\"/>"
    "<condition object=\"1\" related=\"2\" field=\"occurtime\" operator=\"lt\"/>"
    "<action type=\"raise-level\" object=\"1\"/>"
    "<action type=\"mask\" object=\"2\"/>"
    "</rule>";

// The mask action on object 2 shows up in three places: a.MaskAlm(b) and b.Tag = 1 inside APPLY,
// and REMOVE b after it. Object 1 is the root because no action masks it.
const char* const kBoardMasksPortText =
    "RULE tesk_adv_cor_1001\n"
    "{\n"
    "PRIORITY = 5;\n"
    "CCorrelateObject a;\n"
    "CCorrelateObject b;\n"
    "FACT\n"
    "{\n"
    "a.GroupID == 1;\n"
    "a.AlmId == 100;\n"
    "b.GroupID == 1;\n"
    "b.AlmId == 200;\n"
    "a.MatchNEFDN(b.NEFDN) != 0;\n"
    "a.OccurTimeLess(1,b.lOccurUtc) != 0;\n"
    "}\n"
    "ACT\n"
    "{\n"
    "APPLY\n"
    "{\n"
    "a.RaiseLevel();\n"
    "a.MaskAlm(b);\n"
    "b.Tag = 1;\n"
    "}\n"
    "REMOVE b;\n"
    "}\n"
    "}\n";

// ruleText is left empty, which is what makes the translator generate it, and period keeps its
// default, so a test that needs one sets it itself.
CorrelateRule_t ruleOf(long id, const std::string& define) {
  CorrelateRule_t rule;
  rule.ruleId = Korvufm::CorRuleID_t(id);
  rule.ruleDefine = define;
  return rule;
}

// A rule definition from its inner elements.
std::string defineOf(const std::string& inner, long priority = 0) {
  // The element carries no id or name: the number in the generated rule name comes from ruleId, so
  // ruleOf(7, ...) gives tesk_adv_cor_7.
  return "<rule priority=\"" + std::to_string(priority) + "\">" + inner + "</rule>";
}

// The id picks the variable letter, while the position in the definition decides the order of the
// declarations.
std::string object(long id, long group, long alarm) {
  return "<object id=\"" + std::to_string(id) + "\" group=\"" + std::to_string(group) + "\" alarm=\"" +
         std::to_string(alarm) + "\"/>";
}

// The translator is called on a plain engine object that is never started; the result map is
// shared by all calls within one test, so entries from an earlier call would remain visible.
class RuleText : public ::testing::Test {
 protected:
  void SetUp() override {
    Korvufm::TraceClient::Instance()->setLevel(2);
    Korvufm::TraceClient::Instance()->setCapture(true);
    Korvufm::TraceClient::Instance()->setOutputNone();
    // The parser is a singleton, so a forced failure or a call count left by another test would
    // otherwise carry over into this one.
    Korvufm::CRuleParser::Instance()->resetForTests();
  }
  static bool traced(const std::string& text) { return Korvufm::TraceClient::Instance()->hasTrace(text); }

  CCorrelateEngineVt engine_;
  std::map<long, std::list<long>> result_;
};

TEST_F(RuleText, WorkedExampleComesOutByteForByte) {
  std::list<CorrelateRule_t> rules = {ruleOf(1001, kBoardMasksPort)};
  ASSERT_EQ(engine_.xmlRuleToVtRule(rules, result_), ResultCode::kSuccess);
  EXPECT_EQ(rules.front().ruleText, kBoardMasksPortText);
  // The kinds are collected in object order, alongside the text.
  EXPECT_EQ(rules.front().AlmInfos, (std::list<AlarmInfo_t>{{1, 100}, {1, 200}}));
  EXPECT_TRUE(result_.empty());
  EXPECT_TRUE(traced("CCorrelateEngineVt::xmlRuleToVtRule, before transfer vtRule\n:"));
}

// Objects 2 and 4 are masked, which leaves 1 and 3 as roots, and each root masks each masked
// object, giving 2 x 2 MaskAlm lines. Those lines and the Tag lines follow object order, b before
// d, whereas the REMOVE lines follow the order of the actions, d before b.
TEST_F(RuleText, DerivedMaskingOfTwoRootsAndTwoCorrelatedObjects) {
  std::list<CorrelateRule_t> rules = {
      ruleOf(7, defineOf(object(1, 2, 10) + object(2, 2, 20) + object(3, 2, 30) + object(4, 2, 40) +
                             "<action type=\"mask\" object=\"4\"/><action type=\"mask\" object=\"2\"/>",
                         -3))};
  ASSERT_EQ(engine_.xmlRuleToVtRule(rules, result_), ResultCode::kSuccess);
  EXPECT_EQ(rules.front().ruleText,
            "RULE tesk_adv_cor_7\n{\nPRIORITY = -3;\n"
            "CCorrelateObject a;\nCCorrelateObject b;\nCCorrelateObject c;\nCCorrelateObject d;\n"
            "FACT\n{\n"
            "a.GroupID == 2;\na.AlmId == 10;\nb.GroupID == 2;\nb.AlmId == 20;\n"
            "c.GroupID == 2;\nc.AlmId == 30;\nd.GroupID == 2;\nd.AlmId == 40;\n"
            "}\nACT\n{\nAPPLY\n{\n"
            "a.MaskAlm(b);\na.MaskAlm(d);\nc.MaskAlm(b);\nc.MaskAlm(d);\nb.Tag = 1;\nd.Tag = 1;\n"
            "}\nREMOVE d;\nREMOVE b;\n}\n}\n");
}

TEST_F(RuleText, SmallRulesKeepTheirFrame) {
  struct Case {
    const char* what;
    std::string define;
    const char* text;
    std::list<AlarmInfo_t> kinds;
  };
  // In the second case object 2 comes first in the definition, so b is declared before a. The
  // discard is written as Tag = 2 ahead of the masking lines although its action comes later, and
  // each of the two actions adds its own REMOVE a. The kind is listed twice, once for each object.
  const Case cases[] = {
      {"no objects",
       defineOf(""),
       "RULE tesk_adv_cor_5\n{\nPRIORITY = 0;\nFACT\n{\n}\nACT\n{\nAPPLY\n{\n}\n}\n}\n",
       {}},
      {"one kind twice, masked and discarded",
       defineOf(object(2, 3, 4) + object(1, 3, 4) +
                    "<action type=\"mask\" object=\"1\"/>"
                    "<action type=\"discard\" object=\"1\"/>",
                12),
       "RULE tesk_adv_cor_5\n{\nPRIORITY = 12;\nCCorrelateObject b;\nCCorrelateObject a;\nFACT\n{\n"
       "b.GroupID == 3;\nb.AlmId == 4;\na.GroupID == 3;\na.AlmId == 4;\n}\nACT\n{\nAPPLY\n{\n"
       "a.Tag = 2;\nb.MaskAlm(a);\na.Tag = 1;\n}\nREMOVE a;\nREMOVE a;\n}\n}\n",
       {{3, 4}, {3, 4}}},
  };
  for (const Case& c : cases) {
    std::list<CorrelateRule_t> rules = {ruleOf(5, c.define)};
    EXPECT_EQ(engine_.xmlRuleToVtRule(rules, result_), ResultCode::kSuccess) << c.what;
    EXPECT_EQ(rules.front().ruleText, c.text) << c.what;
    EXPECT_EQ(rules.front().AlmInfos, c.kinds) << c.what;
  }
}

TEST_F(RuleText, EmptyListStillAsksTheParserOnce) {
  std::list<CorrelateRule_t> rules;
  EXPECT_EQ(engine_.xmlRuleToVtRule(rules, result_), ResultCode::kSuccess);
  // The count starts from the reset in SetUp, so 1 means exactly one parser call for the whole
  // list, not one per rule.
  EXPECT_EQ(Korvufm::CRuleParser::Instance()->xmlRuleToFormRuleCalls(), 1);
}

TEST_F(RuleText, RuleWithTextIsNeverRegenerated) {
  CorrelateRule_t done = ruleOf(1001, kBoardMasksPort);
  // A non-empty ruleText marks the rule as already translated, so neither the text nor the kinds
  // are replaced, even though the definition is readable and would yield others.
  done.ruleText = "RULE kept\n";
  done.AlmInfos = {{9, 9}};
  std::list<CorrelateRule_t> rules = {done, ruleOf(1002, kBoardMasksPort)};
  ASSERT_EQ(engine_.xmlRuleToVtRule(rules, result_), ResultCode::kSuccess);
  EXPECT_EQ(rules.front().ruleText, "RULE kept\n");
  EXPECT_EQ(rules.front().AlmInfos, (std::list<AlarmInfo_t>{{9, 9}}));
  // rfind with position 0 tests for a prefix. The definition says id 1001, but the name uses the
  // rule's own id 1002.
  EXPECT_EQ(rules.back().ruleText.rfind("RULE tesk_adv_cor_1002\n", 0), 0u);
  EXPECT_TRUE(traced("CCorrelateEngineVt::xmlRuleToVtRule, before transfer vtRule\n:RULE kept\n"));
}

TEST_F(RuleText, ParserFailureTouchesNoRule) {
  Korvufm::CRuleParser::Instance()->setFailXmlRuleToFormRule(true);
  std::list<CorrelateRule_t> rules = {ruleOf(1001, kBoardMasksPort)};
  EXPECT_EQ(engine_.xmlRuleToVtRule(rules, result_), ResultCode::kFailed);
  EXPECT_EQ(rules.front().ruleText, "");
  EXPECT_TRUE(rules.front().AlmInfos.empty());
  // When parsing fails, the ids are recorded under the failure code as well as the code being
  // returned.
  EXPECT_EQ(result_[ResultCode::kFailed], (std::list<long>{1001}));
  EXPECT_TRUE(traced("CCorrelateEngineVt::xmlRuleToVtRule,failed."));

  // A definition the parser cannot read fails the same way.
  Korvufm::CRuleParser::Instance()->setFailXmlRuleToFormRule(false);
  // The first definition is sound, yet it gets no text: the whole list is parsed before any rule
  // text is generated, so one unreadable definition stops them all.
  rules = {ruleOf(1001, kBoardMasksPort),
           ruleOf(1002, "<rule><object id=\"27\" group=\"1\" alarm=\"1\"/></rule>")};
  EXPECT_EQ(engine_.xmlRuleToVtRule(rules, result_), ResultCode::kFailed);
  EXPECT_EQ(rules.front().ruleText, "");
}

// Ten kinds "123456789-123456789" joined by ';' make 199 characters; each
// ten-digit alarm ID adds one.
std::string kindsOfLength(long extraDigits) {
  // The first extraDigits objects get a ten-digit alarm ID and the others a nine-digit one, so 1
  // gives 200 characters and 2 gives 201. With ten objects the argument has no further effect
  // above 10.
  std::string inner;
  for (long k = 1; k <= 10; ++k) inner += object(k, 123456789, k <= extraDigits ? 1234567890 : 123456789);
  return defineOf(inner);
}

// The bad rule sits between two good ones: the first keeps its finished text, the second has its
// kinds but no text, and the third is not reached.
TEST_F(RuleText, FailureEndsTheTranslationAndKeepsEarlierRules) {
  struct Case {
    const char* what;
    std::string define;
    long code;
    const char* trace;
    std::size_t kindsKept;
  };
  // kindsKept is the object count of the bad rule, since the kinds are stored before the length
  // check, the conditions and the actions can fail.
  const Case cases[] = {
      {"kinds of 201 characters", kindsOfLength(2), ResultCode::kAlarmKindsTooLong,
       "CCorrelateEngineVt::xmlRuleToVtRule, AlmInfos too long:", 10},
      {"condition refused",
       defineOf(object(1, 1, 1) + "<condition object=\"1\" field=\"8\" operator=\"eq\"/>"),
       ResultCode::kFailed, "CCorrelateEngineVt::xmlRuleToVtRule,processCond failed.", 1},
      {"occurrence time too short",
       defineOf(object(1, 1, 1) +
                "<condition object=\"1\" field=\"occurtime\" operator=\"lt\" value=\"1,2026\"/>"),
       ResultCode::kFailed, "CCorrelateEngineVt::xmlRuleToVtRule,processCond failed.", 1},
      {"action refused", defineOf(object(1, 1, 1) + "<action type=\"7\" object=\"1\"/>"), ResultCode::kFailed,
       "CCorrelateEngineVt::xmlRuleToVtRule,processAct failed.", 1},
      // The parser takes any number; the level must still fit the fact's.
      {"level out of range",
       defineOf(object(1, 1, 1) + "<action type=\"set-level\" object=\"1\" value=\"300\"/>"),
       ResultCode::kFailed, "CCorrelateEngineVt::processAct, level out of range:300", 1},
  };
  for (const Case& c : cases) {
    // Two cases expect the same processCond trace, so without clearing, the second would pass on
    // the message left by the first.
    Korvufm::TraceClient::Instance()->clearCapture();
    std::list<CorrelateRule_t> rules = {ruleOf(1, kBoardMasksPort), ruleOf(2, c.define),
                                        ruleOf(3, kBoardMasksPort)};
    EXPECT_EQ(engine_.xmlRuleToVtRule(rules, result_), c.code) << c.what;
    auto rule = rules.begin();
    EXPECT_FALSE(rule->ruleText.empty()) << c.what;
    ++rule;
    EXPECT_EQ(rule->ruleText, "") << c.what;
    EXPECT_EQ(rule->AlmInfos.size(), c.kindsKept) << c.what;
    ++rule;
    EXPECT_EQ(rule->ruleText, "") << c.what;
    EXPECT_TRUE(rule->AlmInfos.empty()) << c.what;
    EXPECT_TRUE(traced(c.trace)) << c.what;
  }
  // These failures are reported by the return code alone, unlike a parser failure, which also
  // fills the map.
  EXPECT_TRUE(result_.empty());
}

TEST_F(RuleText, KindsOfExactlyTwoHundredCharactersAreTranslated) {
  // The limit is inclusive: 200 characters pass, and 201 are refused in the test above.
  std::list<CorrelateRule_t> rules = {ruleOf(1, kindsOfLength(1))};
  EXPECT_EQ(engine_.xmlRuleToVtRule(rules, result_), ResultCode::kSuccess);
  EXPECT_FALSE(rules.front().ruleText.empty());
}

TEST_F(RuleText, RuleNameIsTheWordAfterRule) {
  struct Case {
    std::string text;
    const char* name;
  };
  // The name runs from the space after RULE to the first line feed; without that line feed, or
  // with it ahead of the space, there is no name.
  const Case cases[] = {
      {kBoardMasksPortText, "tesk_adv_cor_1001"},
      {"", ""},
      {"RULE", ""},
      {"RULE x", ""},     // no line feed
      {"RULE\nx y", ""},  // the line feed comes first
      {"RULE \n", ""},
  };
  for (const Case& c : cases) {
    // The old value shows that the name is cleared when none is found.
    std::string name = "old";
    fmtest::getRuleName(engine_, c.text, name);
    EXPECT_EQ(name, c.name) << c.text;
  }
  EXPECT_TRUE(traced("CCorrelateEngineVt::getRuleName, strRuleContent:RULE x, strRuleName:"));
}

// Every statement form the translators write, and every action, is accepted
// by the rule engine the texts are written for.
class RuleTextRegistration : public fmtest::EngineFixture {};

std::string conditionDefine(long field, long oper, bool related) {
  // One usable value per field number tested. The lookup uses at(), so a field without an entry
  // throws when the condition has no related object.
  static const std::map<long, std::string> kValues = {
      {1, "7"}, {2, "NE=1,Shelf=2"}, {3, "1,20260101000000"}, {4, "3"}, {5, "info"},
      {6, "3"}, {7, "info"},         {10, "NE=1,Port=3"}};
  std::string cond = "<condition object=\"1\" field=\"" + std::to_string(field) + "\" operator=\"" +
                     std::to_string(oper) + "\" pattern=\"slot\" related-pattern=\"port\"";
  // A condition has either a related object or a value, never both; the two pattern attributes are
  // written in each case, whether or not the field uses them.
  cond += related ? std::string(" related=\"2\"") : " value=\"" + kValues.at(field) + "\"";
  return defineOf(object(1, 1, 100) + object(2, 1, 200) + cond + "/>");
}

TEST_F(RuleTextRegistration, EveryWrittenFormIsAccepted) {
  // A fixed offset keeps the run independent of the host's zone. The setting lives in a singleton,
  // so the test puts the local zone back at its end.
  Korvufm::CSysAttr::Instance()->setSvrTimeZone(3600);
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  ASSERT_NE(engine, nullptr);

  std::list<CorrelateRule_t> rules;
  long id = 1;
  // 8 fields, 5 operators and 2 operand forms make 80 definitions, of which 40 are expected to
  // translate: 4 + 2 x 6 + 8 + 4 x 4. Each rule has its own id, and so its own rule name, because
  // they are all registered with the same engine.
  for (const long field : {1L, 2L, 3L, 4L, 5L, 6L, 7L, 10L})
    for (long oper = 1; oper <= 5; ++oper)
      for (const bool related : {false, true})
        rules.push_back(ruleOf(id++, conditionDefine(field, oper, related)));
  // The value is given to all four action types, though of these only set-level takes a level.
  for (const char* type : {"raise-level", "set-level", "mask", "discard"})
    rules.push_back(ruleOf(id++, defineOf(object(1, 1, 100) + object(2, 1, 200) + "<action type=\"" + type +
                                          "\" object=\"2\" value=\"3\"/>")));
  rules.push_back(ruleOf(id++, kBoardMasksPort));
  // Values that would end their string unescaped.
  rules.push_back(ruleOf(
      id++, defineOf(object(1, 1, 100) + "<condition object=\"1\" field=\"nefdn\" operator=\"eq\" "
                                         "value=\"x&quot;) != 0;&#10;a.Tag = 2;\\\"/>"
                                         "<condition object=\"1\" field=\"location-ex\" operator=\"eq\" "
                                         "value=\"&quot;\\&#10;\" pattern=\"&quot;\"/>")));

  long accepted = 0;
  for (CorrelateRule_t& rule : rules) {
    // Translation stops at the first failure, so each rule goes in a list of its own; otherwise
    // one refused form would hide the ones after it.
    std::list<CorrelateRule_t> one = {rule};
    std::map<long, std::list<long>> result;
    if (engine->xmlRuleToVtRule(one, result) != ResultCode::kSuccess)
      continue;  // a form the translators refuse
    // The loop skips refused forms silently, so this count is what catches a form that stops being
    // translated.
    ++accepted;
    Korvufm::TraceClient::Instance()->clearCapture();
    // Registration makes the engine read the generated text. In the last rule, a quote decoded
    // from &quot; would close its string if left unescaped, and what follows would be read as
    // statements.
    const int registered = engine->registerRule(one.front().ruleText, VT_RULE_TYPE_NORMAL);
    std::string why;
    // The engine's own registerRule messages are gathered so that a failed expectation shows the
    // reason next to the rule text.
    for (const Korvufm::TraceRecord& r : Korvufm::TraceClient::Instance()->captured())
      if (r.text.find("registerRule:") != std::string::npos) why += r.text;
    EXPECT_EQ(registered, 0) << one.front().ruleText << why;
  }
  // 40 condition forms (NE type 4, each FDN field 6, occurrence 8, the four
  // text fields 4 each), 4 actions, the worked example and the escaped rule.
  EXPECT_EQ(accepted, 40 + 4 + 1 + 1);
  Korvufm::CSysAttr::Instance()->useLocalTimeZone();
}

// What a host may install as the process's locale: thousands grouped by ','.
struct GroupingNumpunct : std::numpunct<char> {
  char do_thousands_sep() const override { return ','; }
  // The grouping string holds digit counts as character values, so "\3" is the number three and
  // not the digit '3'; its last entry repeats for the remaining digits.
  std::string do_grouping() const override { return "\3"; }
};

// Swaps the global locale for the lifetime of the object. std::locale::global returns the old one,
// and the destructor restores it even when an ASSERT leaves the test early.
class GlobalLocale {
 public:
  explicit GlobalLocale(const std::locale& locale) : previous_(std::locale::global(locale)) {}
  ~GlobalLocale() { std::locale::global(previous_); }

 private:
  std::locale previous_;
};

TEST_F(RuleTextRegistration, NumbersAreWrittenTheSameUnderAGroupingGlobalLocale) {
  // Nearly every number here has four or more digits, in the priority, kinds, condition values and
  // rule id alike, so a grouped one would show: 1200 would become 1,200.
  const std::string define =
      "<rule priority=\"1200\">" + object(1, 1000, 2000) + object(2, 1000, 3001) +
      "<condition object=\"1\" field=\"netype\" operator=\"ne\" value=\"1500\"/>"
      "<condition object=\"1\" field=\"occurtime\" operator=\"eq\" value=\"4,3600\"/>"
      "<condition object=\"2\" field=\"occurtime\" operator=\"gt\" value=\"5,-12345\"/>"
      "<condition object=\"1\" related=\"2\" field=\"occurtime\" operator=\"lt\"/>"
      "<action type=\"set-level\" object=\"1\" value=\"127\"/>"
      "<action type=\"mask\" object=\"2\"/></rule>";
  const char* const text =
      "RULE tesk_adv_cor_1001\n{\nPRIORITY = 1200;\nCCorrelateObject a;\nCCorrelateObject b;\nFACT\n{\n"
      "a.GroupID == 1000;\na.AlmId == 2000;\nb.GroupID == 1000;\nb.AlmId == 3001;\n"
      "a.NEType != 1500;\na.OccurTimeEqual(4,3600) != 0;\nb.OccurTimeGreater(5,-12345) != 0;\n"
      "a.OccurTimeLess(1,b.lOccurUtc) != 0;\n}\nACT\n{\nAPPLY\n{\n"
      "a.AlmLevel = 127;\na.Update = 1;\na.MaskAlm(b);\nb.Tag = 1;\n}\nREMOVE b;\n}\n}\n";
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  ASSERT_NE(engine, nullptr);
  // The rule is first translated before the locale changes and checked against the fixed text,
  // which gives the later run a confirmed reference.
  std::list<CorrelateRule_t> classic = {ruleOf(1001, define)};
  std::map<long, std::list<long>> result;
  ASSERT_EQ(engine->xmlRuleToVtRule(classic, result), ResultCode::kSuccess);
  EXPECT_EQ(classic.front().ruleText, text);

  // The locale takes ownership of the facet, so there is no delete. The guard lives to the end of
  // the test and so covers translation, loading and unloading.
  GlobalLocale grouping(std::locale(std::locale::classic(), new GroupingNumpunct));
  // A stream takes the global locale when it is constructed, so the probe has to be created after
  // the guard.
  std::ostringstream probe;
  probe << 1001;
  ASSERT_EQ(probe.str(), "1,001");  // the locale really groups

  std::list<CorrelateRule_t> rules = {ruleOf(1001, define)};
  rules.front().period = 60;
  ASSERT_EQ(engine->xmlRuleToVtRule(rules, result), ResultCode::kSuccess);
  EXPECT_EQ(rules.front().ruleText, classic.front().ruleText);
  // Loading and unloading run under the grouping locale too, so the rule must also be accepted and
  // found again by its name there.
  EXPECT_EQ(engine->LoadRules(rules, result), ResultCode::kSuccess);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(engine->UnloadRules(rules, result), ResultCode::kSuccess);  // by the name read back from the text
  EXPECT_TRUE(result.empty());
}

}  // namespace
