// The condition translators: the exact statement of every form, the faults
// each translator refuses, and quoted texts that cannot end their string.
#include <gtest/gtest.h>

#include <string>

#include "TranslatorAccess.h"
#include "host/ResultCode.h"
#include "host/TimeUtil.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::CCorrelateEngineVt;
using Korvufm::RuleCondItem_t;

namespace {

// Builds a condition from positional numbers. As the cases below show, fields are 1 NE type, 2 NE
// FDN, 3 occurrence time, 4 location, 5 additional info, 6 and 7 their extended forms, and 10 FDN.
// Operators are 1 equal or match, 2 its negation, 3 less, 4 greater and 5 nested. Objects 1 to 26
// become the letters a to z, and a related object of 0 means comparing with the constant in
// `value`.
RuleCondItem_t cond(long field, long oper, long obj, long rel, const std::string& value = "",
                    const std::string& ownPattern = "", const std::string& relPattern = "") {
  RuleCondItem_t c;
  c.field_id = field;
  c.oper_id = oper;
  c.objId = obj;
  c.relObjId = rel;
  c.value = value;
  c.ownPattern = ownPattern;
  c.relPattern = relPattern;
  return c;
}

// The level of the first captured line holding `text`, or -1.
int tracedLevel(const std::string& text) {
  // The first match decides, so a test has to clear the capture before the call it examines, or it
  // may read the level of an older line.
  for (const Korvufm::TraceRecord& r : Korvufm::TraceClient::Instance()->captured())
    if (r.text.find(text) != std::string::npos) return r.level;
  return -1;
}

class CondTranslate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The refusals checked below are traced at levels 3 and 5, so the threshold must let both
    // through to the capture.
    Korvufm::TraceClient::Instance()->setLevel(2);
    Korvufm::TraceClient::Instance()->setCapture(true);
    Korvufm::TraceClient::Instance()->setOutputNone();
    // Zone and daylight saving are pinned to zero, so that a date and time converts to the same
    // number of seconds on any machine. A test that wants an offset sets it itself.
    Korvufm::CSysAttr::Instance()->setSvrTimeZone(0);
    Korvufm::XRFMTimeUtil::setSvrDstOffset(0);
  }
  void TearDown() override {
    // Both settings belong to the process, not to this fixture, so they are put back for tests
    // that run afterwards.
    Korvufm::CSysAttr::Instance()->useLocalTimeZone();
    Korvufm::XRFMTimeUtil::useLocalDstRules();
  }

  // Translates a list of just one condition. On success `out` is replaced by the statement; on
  // failure it keeps what it held.
  long translate(const RuleCondItem_t& c, std::string& out) { return fmtest::processCond(engine_, {c}, out); }

  CCorrelateEngineVt engine_;
};

TEST_F(CondTranslate, EveryStatementFormHasItsExactText) {
  struct Case {
    // Names the case in failure messages, since all the cases share the same two checks.
    const char* what;
    RuleCondItem_t cond;
    // Compared in full, with the closing semicolon and line break, because the statements are
    // joined as they stand into the text of a rule. A nested NE FDN condition on a related object
    // reads that object's FDN and not its NEFDN.
    const char* statement;
  };
  // For constant occurrence times the value is a type digit, a comma and the time. Types 4 and 5
  // take plain seconds, read up to the first non-digit: "5,86400x" gives 86400 and "4," gives 0.
  // Types 0, 1 and 2 take a date and time of fourteen digits: "1,20000229123456" is the leap day's
  // midnight, 951782400, plus 45296 seconds, so 951827696. A value that does not begin with a
  // digit counts as type 0. In FDN constants the blanks around the parts are dropped, so " NE=1 ,
  // Shelf=2 " is written as "NE=1,Shelf=2".
  const Case cases[] = {
      {"NE type, related, equal", cond(1, 1, 1, 2), "a.NEType == b.NEType;\n"},
      {"NE type, constant, not equal", cond(1, 2, 1, 0, "7"), "a.NEType != 7;\n"},
      {"NE type, constant, equal", cond(1, 1, 3, 0, "12"), "c.NEType == 12;\n"},
      {"NE FDN, constant, match", cond(2, 1, 1, 0, " NE=1 , Shelf=2 "),
       "a.MatchNEFDN(\"NE=1,Shelf=2\") != 0;\n"},
      {"NE FDN, constant, no match", cond(2, 2, 1, 0, "NE=1"), "a.UnMatchNEFDN(\"NE=1\") != 0;\n"},
      {"NE FDN, constant, nested", cond(2, 5, 1, 0, "NE=1"), "a.NestedNEFDN(\"NE=1\") != 0;\n"},
      {"NE FDN, constant, no FDN", cond(2, 1, 1, 0, ""), "a.MatchNEFDN(\"\") != 0;\n"},
      {"NE FDN, related, no match", cond(2, 2, 1, 2), "a.UnMatchNEFDN(b.NEFDN) != 0;\n"},
      {"NE FDN, related, match", cond(2, 1, 1, 2, "ignored"), "a.MatchNEFDN(b.NEFDN) != 0;\n"},
      {"NE FDN, related, nested takes the FDN", cond(2, 5, 1, 2), "a.NestedNEFDN(b.FDN) != 0;\n"},
      {"FDN, constant, match", cond(10, 1, 1, 0, "NE=1,Port=3"), "a.MatchFDN(\"NE=1,Port=3\") != 0;\n"},
      {"FDN, constant, no match", cond(10, 2, 1, 0, "NE=1"), "a.UnMatchFDN(\"NE=1\") != 0;\n"},
      {"FDN, constant, nested", cond(10, 5, 1, 0, "NE=1"), "a.NestedFDN(\"NE=1\") != 0;\n"},
      {"FDN, related, nested", cond(10, 5, 1, 2), "a.NestedFDN(b.FDN) != 0;\n"},
      {"FDN, related, match", cond(10, 1, 2, 1), "b.MatchFDN(a.FDN) != 0;\n"},
      {"FDN, related, no match", cond(10, 2, 1, 2), "a.UnMatchFDN(b.FDN) != 0;\n"},
      {"occurrence, related, less", cond(3, 3, 1, 2), "a.OccurTimeLess(1,b.lOccurUtc) != 0;\n"},
      {"occurrence, related, equal", cond(3, 1, 1, 2), "a.OccurTimeEqual(1,b.lOccurUtc) != 0;\n"},
      {"occurrence, related, not equal", cond(3, 2, 1, 2), "a.OccurTimeNotEqual(1,b.lOccurUtc) != 0;\n"},
      {"occurrence, related, greater", cond(3, 4, 1, 2), "a.OccurTimeGreater(1,b.lOccurUtc) != 0;\n"},
      {"occurrence, constant seconds", cond(3, 1, 1, 0, "4,3600"), "a.OccurTimeEqual(4,3600) != 0;\n"},
      {"occurrence, constant seconds type 5", cond(3, 4, 1, 0, "5,86400x"),
       "a.OccurTimeGreater(5,86400) != 0;\n"},
      {"occurrence, constant seconds, none given", cond(3, 1, 1, 0, "4,"), "a.OccurTimeEqual(4,0) != 0;\n"},
      {"occurrence, constant NE time", cond(3, 3, 1, 0, "2,20260101000000"),
       "a.OccurTimeLess(2,1767225600) != 0;\n"},
      {"occurrence, constant UTC time", cond(3, 1, 1, 0, "1,20000229123456"),
       "a.OccurTimeEqual(1,951827696) != 0;\n"},
      {"occurrence, no digit first reads type 0", cond(3, 2, 1, 0, "x,20260101000000"),
       "a.OccurTimeNotEqual(0,1767225600) != 0;\n"},
      {"location, related, match", cond(4, 1, 1, 2, "", "slot", "port"),
       "a.MatchLocation(b.strExtendInfo,\"slot\",\"port\") != 0;\n"},
      {"location, constant, no match", cond(4, 2, 1, 0, "3", "slot"),
       "a.UnMatchLocation(\"3\",\"slot\",\"\") != 0;\n"},
      {"additional info, constant, no match", cond(5, 2, 1, 0, "v", "p"),
       "a.UnMatchAppendInfo(\"v\",\"p\",\"\") != 0;\n"},
      {"additional info, related, match", cond(5, 1, 2, 1, "", "p", "q"),
       "b.MatchAppendInfo(a.strAppendInfo,\"p\",\"q\") != 0;\n"},
      {"extended location, related, match", cond(6, 1, 1, 2, "", "slot", "slot"),
       "a.MatchLocationEx(b.strExtendInfo,b,\"slot\",\"slot\") != 0;\n"},
      {"extended location, constant, no match", cond(6, 2, 1, 0, "3", "slot"),
       "a.UnMatchLocationEx(\"3\",0,\"slot\",\"\") != 0;\n"},
      {"extended additional info, constant, match", cond(7, 1, 1, 0, "v", "p"),
       "a.MatchAppendInfoEx(\"v\",0,\"p\",\"\") != 0;\n"},
      {"extended additional info, related, no match", cond(7, 2, 1, 2, "", "p", "q"),
       "a.UnMatchAppendInfoEx(b.strAppendInfo,b,\"p\",\"q\") != 0;\n"},
      {"XML escapes undone in patterns", cond(4, 1, 1, 2, "", "a&amp;b&lt;&#65;", "&quot;x&apos;&#x42;"),
       "a.MatchLocation(b.strExtendInfo,\"a&b<A\",\"\\\"x'B\") != 0;\n"},
      {"XML escapes undone in values", cond(5, 1, 1, 0, "1&gt;0", "&amp;"),
       "a.MatchAppendInfo(\"1>0\",\"&\",\"\") != 0;\n"},
      {"object z", cond(1, 1, 26, 25), "z.NEType == y.NEType;\n"},
  };
  for (const Case& c : cases) {
    // A leftover text shows that a successful call replaces the output instead of appending to it.
    std::string out = "old";
    EXPECT_EQ(translate(c.cond, out), ResultCode::kSuccess) << c.what;
    EXPECT_EQ(out, c.statement) << c.what;
  }
}

TEST_F(CondTranslate, StatementsFollowOneAnotherAndAnEmptyListIsEmpty) {
  std::string out = "old";
  EXPECT_EQ(fmtest::processCond(engine_, {cond(1, 1, 1, 2), cond(3, 3, 1, 2)}, out), ResultCode::kSuccess);
  EXPECT_EQ(out, "a.NEType == b.NEType;\na.OccurTimeLess(1,b.lOccurUtc) != 0;\n");
  // An empty list counts as success and must clear the two statements left by the call before, so
  // the caller never keeps stale conditions.
  EXPECT_EQ(fmtest::processCond(engine_, {}, out), ResultCode::kSuccess);
  EXPECT_EQ(out, "");
}

TEST_F(CondTranslate, ServerLocalTimeBecomesUtc) {
  // The server's clock is ahead of UTC, so the offset is subtracted: 1767225600 - 3600 =
  // 1767222000.
  Korvufm::CSysAttr::Instance()->setSvrTimeZone(3600);  // one hour east
  std::string out;
  ASSERT_EQ(translate(cond(3, 1, 1, 0, "1,20260101000000"), out), ResultCode::kSuccess);
  EXPECT_EQ(out, "a.OccurTimeEqual(1,1767222000) != 0;\n");

  // Daylight saving in force at the reduced time takes one hour more; the NE
  // time (type 2) is written as it stands.
  Korvufm::XRFMTimeUtil::setSvrDstOffset(3600);
  ASSERT_EQ(translate(cond(3, 1, 1, 0, "1,20260101000000"), out), ResultCode::kSuccess);
  // The zone and the daylight saving hour both come off: 1767225600 - 3600 - 3600 = 1767218400.
  EXPECT_EQ(out, "a.OccurTimeEqual(1,1767218400) != 0;\n");
  ASSERT_EQ(translate(cond(3, 1, 1, 0, "2,20260101000000"), out), ResultCode::kSuccess);
  // Both offsets are still set here, yet the result equals the unshifted 1767225600, which proves
  // that type 2 skips the conversion.
  EXPECT_EQ(out, "a.OccurTimeEqual(2,1767225600) != 0;\n");
}

TEST_F(CondTranslate, RefusedConditionsAreTracedAndLeaveTheTextAlone) {
  struct Case {
    const char* what;
    RuleCondItem_t cond;
    const char* trace;
    // The level is checked along with the text: a wrong operator in most translators is traced at
    // 3, while the FDN translator, unknown fields, objects out of range and bad values use 5.
    int level;
  };
  // The limits sit right beside accepted input. Objects 0 and 27 lie just outside a to z. A
  // related object of 0 is fine, as it selects the constant, but -1 and 27 are refused. The value
  // "4" lacks its comma and is too short, whereas "4," was accepted above as zero seconds.
  // "1,2026010" has seven digits where a date and time needs fourteen. The FDN field shares its
  // translator with the NE FDN, so its refusal is traced in the same words.
  const Case cases[] = {
      {"field 8", cond(8, 1, 1, 2), "CCorrelateEngineVt::processCond error field_id 8!", 5},
      {"field 9", cond(9, 1, 1, 2), "CCorrelateEngineVt::processCond error field_id 9!", 5},
      {"field 0", cond(0, 1, 1, 2), "CCorrelateEngineVt::processCond error field_id 0!", 5},
      {"NE type less", cond(1, 3, 1, 2),
       "CCorrelateEngineVt::processNETypeCond, error oper_id in netype cond!:pointer is null.", 3},
      {"NE FDN less", cond(2, 3, 1, 2), "CCorrelateEngineVt::processNEFdnCond, error opId:3", 5},
      {"NE FDN greater, constant", cond(2, 4, 1, 0, "NE=1"),
       "CCorrelateEngineVt::processNEFdnCond, error opId:4", 5},
      {"FDN greater, with the NE FDN words", cond(10, 4, 1, 2),
       "CCorrelateEngineVt::processNEFdnCond, error opId:4", 5},
      {"occurrence nested", cond(3, 5, 1, 2),
       "CCorrelateEngineVt::processOccTimeCond, error oper_id in RULE_FIELD_OCCURTIME!:pointer is null.", 3},
      {"occurrence operator 0", cond(3, 0, 1, 0, "4,1"),
       "CCorrelateEngineVt::processOccTimeCond, error oper_id in RULE_FIELD_OCCURTIME!:pointer is null.", 3},
      {"location less", cond(4, 3, 1, 2),
       "CCorrelateEngineVt::processLocationAndAppendInfoCond, error oper_id in location and append "
       "info!:pointer is "
       "null.",
       3},
      {"extended info nested", cond(7, 5, 1, 0, "v"),
       "CCorrelateEngineVt::processLocationAndAppendInfoCondEx, error oper_id in location and append "
       "info!:pointer "
       "is null.",
       3},
      {"object 0", cond(1, 1, 0, 2), "CCorrelateEngineVt::processCond error objId 0 relObjId 2!", 5},
      {"object 27", cond(2, 1, 27, 0, "NE=1"), "CCorrelateEngineVt::processCond error objId 27 relObjId 0!",
       5},
      {"related object 27", cond(3, 3, 1, 27), "CCorrelateEngineVt::processCond error objId 1 relObjId 27!",
       5},
      {"related object -1", cond(6, 1, 1, -1), "CCorrelateEngineVt::processCond error objId 1 relObjId -1!",
       5},
      {"date and time too short", cond(3, 1, 1, 0, "1,2026010"),
       "CCorrelateEngineVt::processOccTimeCond, time value too short:1,2026010", 5},
      {"no date at all", cond(3, 1, 1, 0, ""),
       "CCorrelateEngineVt::processOccTimeCond, time value too short:", 5},
      {"seconds too short", cond(3, 1, 1, 0, "4"),
       "CCorrelateEngineVt::processOccTimeCond, time value too short:4", 5},
      // Written unquoted, so anything but a number would become statements of the rule.
      {"NE type not a number", cond(1, 2, 1, 0, "1;\nb.Tag = 2"),
       "CCorrelateEngineVt::processNETypeCond, value is not a number:1;\nb.Tag = 2", 5},
  };
  for (const Case& c : cases) {
    // Several cases expect the same trace, so a line left from the case before would hide a
    // missing one.
    Korvufm::TraceClient::Instance()->clearCapture();
    std::string out = "old";
    // A good condition before the bad one: nothing of either reaches `out`.
    EXPECT_EQ(fmtest::processCond(engine_, {cond(1, 1, 1, 2), c.cond}, out), ResultCode::kFailed) << c.what;
    // The good condition comes first in the list, so this shows that statements are gathered apart
    // and handed over only when the whole list has been translated.
    EXPECT_EQ(out, "old") << c.what;
    // A trace that never appeared gives -1, which matches none of the expected levels.
    EXPECT_EQ(tracedLevel(c.trace), c.level) << c.what;
  }
}

TEST_F(CondTranslate, QuotedTextsCannotEndTheirString) {
  // Holds the three characters that matter inside a rule string: a quote, which would close it, a
  // line break, and a backslash at the very end, which would turn the closing quote into an
  // ordinary character.
  const std::string hostile = "x\") != 0;\nb.Tag = 2;\\";
  // The same text as it must stand in the rule, outer quotes included: the quote gets a backslash,
  // the line break becomes a backslash and an n, and the backslash is doubled. The whole text then
  // stays one string argument.
  const std::string written = "\"x\\\") != 0;\\nb.Tag = 2;\\\\\"";
  struct Case {
    const char* what;
    RuleCondItem_t cond;
    std::string statement;
  };
  // The last case fixes the order of the two steps. XML escapes are undone first, giving a quote,
  // a line break and a backslash, and these are then escaped for the rule. The other way round,
  // the undone characters would enter the statement raw. The patterns case passes the same text
  // twice to show that both patterns are treated alike.
  const Case cases[] = {
      {"NE FDN", cond(2, 1, 1, 0, hostile), "a.MatchNEFDN(" + written + ") != 0;\n"},
      {"FDN", cond(10, 2, 1, 0, hostile), "a.UnMatchFDN(" + written + ") != 0;\n"},
      {"location value", cond(4, 1, 1, 0, hostile, "p"),
       "a.MatchLocation(" + written + ",\"p\",\"\") != 0;\n"},
      {"patterns", cond(5, 1, 1, 2, "", hostile, hostile),
       "a.MatchAppendInfo(b.strAppendInfo," + written + "," + written + ") != 0;\n"},
      {"extended, escaped in XML first", cond(6, 1, 1, 0, "&quot;&#10;&#92;", "p"),
       "a.MatchLocationEx(\"\\\"\\n\\\\\",0,\"p\",\"\") != 0;\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(translate(c.cond, out), ResultCode::kSuccess) << c.what;
    // The exact comparison also shows that the text is kept, not cut or refused: it reaches the
    // rule complete, as data.
    EXPECT_EQ(out, c.statement) << c.what;
  }
}

}  // namespace
