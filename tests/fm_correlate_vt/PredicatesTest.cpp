// The fact's match predicates: FDN, location and additional text, occurrence
// time, logical and physical VB values, string extension fields, and two of
// them inside a real rule.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CycleFixture.h"
#include "EngineFixture.h"
#include "fm/correlate_engine.h"
#include "fm/correlate_object_vt.h"
#include "host/CorrelateBuff.h"
#include "host/ResultCode.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::AlarmInfo_t;
using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;
using Korvufm::CCorrelateEngine;
using Korvufm::CCorrelateObjectVt;
using Korvufm::OperationCorrelation;
using Korvufm::OperCorrInfo_t;
using Korvufm::TraceClient;

namespace {

using FactPtr = std::unique_ptr<CCorrelateObjectVt>;

// A fact of engine 0 for an alarm with these texts and delimiter kind.
FactPtr makeFact(const std::string& location, const std::string& append = "", int delimKind = 0,
                 OperationCorrelation* plugin = nullptr) {
  // Group 7, alarm 700 and the three-part FDN are fixed here. The logical VB tests expect them
  // back in stOperInfo, and the sample plug-in test reads 12 and 3 out of the FDN, so changing
  // them breaks those tests.
  AlmHandle alarm = Korvufm::makeAlarm();
  alarm->setLocation(location);
  alarm->setAddtionalText(append);
  // Integer extension parameter (1, 14) carries the delimiter kind. In these tests 0 separates
  // pairs by a comma, 1 by a space and 2 by a hyphen.
  alarm->setIntExtParam(1, 14, delimKind);
  alarm->setGroupId(7);
  alarm->lAlarmId = 700;
  alarm->strFdn = "NE=12,SH=1,SL=3";
  return std::make_unique<CCorrelateObjectVt>(alarm, plugin, 0);
}

// Whether a line holding `text` was traced at `level`.
bool tracedAt(int level, const std::string& text) {
  // This searches everything captured since the last clearCapture, so a negative check also covers
  // the earlier steps of a test. The level must be equal but the text need only be contained:
  // "nIndex:1" would also be found in a line ending in "nIndex:10".
  for (const Korvufm::TraceRecord& r : TraceClient::Instance()->captured()) {
    if (r.level == level && r.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// Quiet trace output, an empty capture; facts settle when a test drops them,
// and the fixture empties what they hand back.
class Predicates : public fmtest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    TraceClient::Instance()->setOutputNone();
    // The capture is cleared after the base set-up, so traces from setting up the engine cannot
    // satisfy or spoil a check in the test body.
    TraceClient::Instance()->clearCapture();
  }
  void TearDown() override {
    EngineFixture::TearDown();
    // The buffers are static and shared by the tests of a process. They are reset last, after the
    // base teardown, so that nothing put into them up to then reaches the next test.
    CCorrelateBuff::resetAll();
  }
};

}  // namespace

// ---- FDN ----

TEST_F(Predicates, FdnPredicatesCompareExactlyAndNestOnFdn) {
  struct Case {
    const char* x;
    bool equal;
    bool nested;
  };
  // FDN and NEFDN hold the same text, so each pair of predicates must agree;
  // the nested ones are asked with a NEFDN that is nobody's relative.
  const std::vector<Case> cases = {
      {"NE=12,SH=1", true, false},         // the same object is not nested in itself
      {"ne=12,sh=1", false, false},        // letter case counts
      {"NE=12", false, true},              // a parent
      {"NE=12,SH=1,SL=3", false, true},    // a child
      {"NE=12,SH=2", false, false},        // a sibling
      {"NE=12,SH=10,SL=3", false, false},  // a text prefix is no parent
      {"", false, false},
  };
  // One fact serves all rows. FDN and NEFDN are therefore assigned again in each pass, because the
  // end of the previous pass has left NEFDN at "XX=0".
  FactPtr fact = makeFact("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    fact->FDN = "NE=12,SH=1";
    fact->NEFDN = "NE=12,SH=1";
    EXPECT_EQ(fact->MatchFDN(c.x), c.equal);
    EXPECT_EQ(fact->UnMatchFDN(c.x), !c.equal);
    EXPECT_EQ(fact->MatchNEFDN(c.x), c.equal);
    EXPECT_EQ(fact->UnMatchNEFDN(c.x), !c.equal);
    // From here only FDN can give the right answer. For "NE=12" both nested predicates must say
    // true, although "XX=0" is unrelated to it, so NestedNEFDN has to compare with FDN as well.
    fact->NEFDN = "XX=0";
    EXPECT_EQ(fact->NestedFDN(c.x), c.nested);
    EXPECT_EQ(fact->NestedNEFDN(c.x), c.nested);
  }
}

// ---- Location and additional text ----

namespace {

// A row matches when the value of pattern in own equals the value of otherPattern in other, each
// text split by its own kind. In "shelf=1 slot=3" with kind 1 and "slot=3-port=9" with kind 2,
// "slot" gives 3 on both sides, so the row is true.
struct PairCase {
  const char* own;  // this fact's location and additional text
  int ownKind;
  const char* other;
  int otherKind;
  const char* pattern;
  const char* otherPattern;
  bool match;
};

// GoogleTest finds this function by argument-dependent look-up, so it has to stay in the namespace
// of PairCase. Without it a failing row would be printed as the raw bytes of the struct, which
// show pointers instead of texts.
void PrintTo(const PairCase& c, std::ostream* os) {
  *os << "'" << c.own << "'(" << c.ownKind << ")/" << c.pattern << " vs '" << c.other << "'(" << c.otherKind
      << ")/" << c.otherPattern;
}

// The pair tests need no engine, so this fixture does not build on EngineFixture and does its own
// trace and buffer handling. By the time TearDown runs, the facts local to the test body are
// already destroyed, so what they left in the buffers is dropped too.
class PredicatesPairText : public ::testing::TestWithParam<PairCase> {
 protected:
  void SetUp() override { TraceClient::Instance()->setOutputNone(); }
  void TearDown() override { CCorrelateBuff::resetAll(); }
};

}  // namespace

// The UnMatch forms are expected to be the exact negation, even when a look-up fails: with pattern
// "port" missing from "shelf=1, slot=3", Match is false and UnMatch is true. The string extension
// predicates further down differ, as there a failed look-up makes both forms false.
TEST_P(PredicatesPairText, BothLookUpsMustSucceedAndAgree) {
  const PairCase& c = GetParam();
  FactPtr self = makeFact(c.own, c.own, c.ownKind);
  // This fact has empty texts on purpose. The other text always comes in as the argument c.other,
  // and the fact passed next to it supplies only its delimiter kind.
  FactPtr otherFact = makeFact("", "", c.otherKind);
  // The cast picks the overload that takes the kind as a char instead of a fact. The rows use only
  // 0 to 2, so nothing is lost by narrowing.
  const char kind = static_cast<char>(c.otherKind);
  EXPECT_EQ(self->MatchLocationEx(c.other, kind, c.pattern, c.otherPattern), c.match);
  EXPECT_EQ(self->MatchLocationEx(c.other, *otherFact, c.pattern, c.otherPattern), c.match);
  EXPECT_EQ(self->UnMatchLocationEx(c.other, *otherFact, c.pattern, c.otherPattern), !c.match);
  EXPECT_EQ(self->MatchAppendInfoEx(c.other, kind, c.pattern, c.otherPattern), c.match);
  EXPECT_EQ(self->MatchAppendInfoEx(c.other, *otherFact, c.pattern, c.otherPattern), c.match);
  EXPECT_EQ(self->UnMatchAppendInfoEx(c.other, *otherFact, c.pattern, c.otherPattern), !c.match);
  if (c.ownKind == c.otherKind) {  // the short forms read the other text with this fact's kind
    EXPECT_EQ(self->MatchLocation(c.other, c.pattern, c.otherPattern), c.match);
    EXPECT_EQ(self->UnMatchLocation(c.other, c.pattern, c.otherPattern), !c.match);
    EXPECT_EQ(self->MatchAppendInfo(c.other, c.pattern, c.otherPattern), c.match);
    EXPECT_EQ(self->UnMatchAppendInfo(c.other, c.pattern, c.otherPattern), !c.match);
  }
}

// Each row becomes a test of its own, numbered by its position, so a new row put in the middle
// renumbers those after it. In the constant rows the other text is compared whole: slot 3 equals
// "3" but not "4".
INSTANTIATE_TEST_SUITE_P(Predicates, PredicatesPairText,
                         ::testing::Values(
                             // The three delimiter kinds, on each side.
                             PairCase{"shelf=1 slot=3", 1, "slot=3 port=9", 1, "slot", "slot", true},
                             PairCase{"shelf=1-slot=3", 2, "slot=3-port=9", 2, "slot", "slot", true},
                             PairCase{"shelf=1, slot=3", 0, "slot=3, port=9", 0, "slot", "slot", true},
                             PairCase{"shelf=1 slot=3", 1, "slot=3-port=9", 2, "slot", "slot", true},
                             PairCase{"shelf=1, slot=3", 0, "slot=4, port=9", 0, "slot", "slot", false},
                             // Different keys on the two sides.
                             PairCase{"shelf=1, slot=3", 0, "board=3", 0, "slot", "board", true},
                             // A look-up that fails: this side, the other side, both sides.
                             PairCase{"shelf=1, slot=3", 0, "slot=3", 0, "port", "slot", false},
                             PairCase{"shelf=1, slot=3", 0, "slot=3", 0, "slot", "port", false},
                             PairCase{"shelf=1", 0, "shelf=2", 0, "slot", "slot", false},
                             // A constant: the empty other-pattern gives the whole text.
                             PairCase{"shelf=1, slot=3", 0, "3", 0, "slot", "", true},
                             PairCase{"shelf=1, slot=3", 0, "4", 0, "slot", "", false}));

TEST_F(Predicates, TheShortFormsReadTheOtherTextWithThisFactsKind) {
  FactPtr self = makeFact("slot=3 port=4", "slot=3 port=4", 1);
  // Read with kind 1 the hyphenated text is one pair, "slot" = "3-port=4".
  EXPECT_TRUE(self->MatchLocationEx("slot=3-port=4", 2, "port", "port"));
  // With kind 1 the other text has no key "port", so the look-up fails. That makes the Match form
  // false and the UnMatch form true, although the same text read with kind 2 gives 4 on both
  // sides.
  EXPECT_FALSE(self->MatchLocation("slot=3-port=4", "port", "port"));
  EXPECT_TRUE(self->UnMatchLocation("slot=3-port=4", "port", "port"));
  EXPECT_FALSE(self->MatchAppendInfo("slot=3-port=4", "port", "port"));
  EXPECT_TRUE(self->UnMatchAppendInfo("slot=3-port=4", "port", "port"));
}

TEST_F(Predicates, LocationAndAdditionalTextAreReadEachFromItsOwnMember) {
  // The same key has the value 3 in the location and 5 in the additional text, so a predicate
  // reading the wrong member would give the opposite answer.
  FactPtr self = makeFact("slot=3", "slot=5");
  EXPECT_TRUE(self->MatchLocationEx("3", 0, "slot", ""));
  EXPECT_FALSE(self->MatchAppendInfoEx("3", 0, "slot", ""));
  EXPECT_TRUE(self->MatchAppendInfoEx("5", 0, "slot", ""));
}

// ---- Occurrence time, plain text helpers ----

TEST_F(Predicates, OccurrenceTimeKindTwoIsTheElementsTimeEveryOtherKindUtc) {
  // The flags are seen from the fact: less means that the fact's time is before the given one. For
  // {2, 150} the element's time 100 is below 150, so less is true and greater is false.
  struct Case {
    long type, time;
    bool equal, less, greater;
  };
  const std::vector<Case> cases = {
      {2, 100, true, false, false}, {2, 150, false, true, false},
      {2, 50, false, false, true},  {2, 200, false, true, false},  // NE time 100, not UTC 200
      {0, 200, true, false, false}, {1, 200, true, false, false},  // equal is not greater
      {5, 250, false, true, false}, {1, 150, false, false, true},
      {1, -5, false, false, true},  {0, 100, false, false, true},  // UTC 200, not NE time 100
  };
  FactPtr fact = makeFact("");
  // The two clocks differ, so choosing the wrong one changes the result. Time 100 is equal for
  // type 2, but for type 0 the fact's 200 is greater than it.
  fact->lOccurNeTime = 100;
  fact->lOccurUtc = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " time " << c.time);
    EXPECT_EQ(fact->OccurTimeEqual(c.type, c.time), c.equal);
    EXPECT_EQ(fact->OccurTimeNotEqual(c.type, c.time), !c.equal);
    EXPECT_EQ(fact->OccurTimeLess(c.type, c.time), c.less);
    EXPECT_EQ(fact->OccurTimeGreater(c.type, c.time), c.greater);
  }
}

TEST_F(Predicates, SubStringAndMatchVBInfoLookOnlyAtTheirArguments) {
  FactPtr fact = makeFact("x=abc");
  // The second argument is looked for in the first. An empty text is contained in any text, while
  // an empty first argument contains no "a", and letter case counts in both helpers.
  EXPECT_TRUE(fact->SubString("board7", "ard"));
  EXPECT_TRUE(fact->SubString("board7", ""));
  EXPECT_FALSE(fact->SubString("board7", "Board"));
  EXPECT_FALSE(fact->SubString("", "a"));
  EXPECT_TRUE(fact->MatchVBInfo("abc", "abc"));
  EXPECT_FALSE(fact->MatchVBInfo("abc", "ABC"));
}

// ---- Logical VB values ----

TEST_F(Predicates, LogicalVBValuesWithSpaceDelimiterDropTheTrailingComma) {
  FactPtr fact = makeFact("a=1, b=2", "c=3", 1);
  fact->GetLogicalVBInfo();
  // The values of the location come first and those of the additional text follow, numbered
  // through from 0. With the space as delimiter the first piece is "a=1,", whose comma must go for
  // the value to be "1", and "c=3" ends up at index 2.
  EXPECT_EQ(fact->stOperInfo.vecLogicalVB, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(fact->lLogicalVBNum, 3);
  // stOperInfo is also what a plug-in is handed in CheckOperationCorrelation, so besides the
  // values it has to carry the identity of the alarm.
  EXPECT_EQ(fact->stOperInfo.lGroupID, 7);
  EXPECT_EQ(fact->stOperInfo.lAlmId, 700);
  EXPECT_EQ(fact->stOperInfo.strFDN, "NE=12,SH=1,SL=3");
}

TEST_F(Predicates, LogicalVBValuesWithCommaDelimiterAndEmptyAdditionalText) {
  FactPtr fact = makeFact("a=1, b=2", "", 0);
  fact->GetLogicalVBInfo();
  // An empty additional text adds no entry at all, not even an empty one, so the count is 2 and
  // not 3.
  EXPECT_EQ(fact->stOperInfo.vecLogicalVB, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(fact->lLogicalVBNum, 2);
}

TEST_F(Predicates, LogicalVBValuesAreParsedOnceAndKeepEmptyValues) {
  FactPtr fact = makeFact("a=, b=2", "", 0);
  // The first question triggers the parse. The empty value of "a" keeps its place at index 0; if
  // it were dropped, "b" would slide from index 1 to 0 and rules asking by index would read the
  // wrong value.
  EXPECT_TRUE(fact->MatchLogicalVBInfo(2, 0, ""));
  EXPECT_EQ(fact->stOperInfo.vecLogicalVB, (std::vector<std::string>{"", "2"}));
  fact->strExtendInfo = "a=9";  // the cache stands
  EXPECT_TRUE(fact->MatchLogicalVBInfo(2, 1, "2"));
  EXPECT_EQ(fact->lLogicalVBNum, 2);
}

TEST_F(Predicates, WithoutEqualsSignThereAreNoLogicalVBValues) {
  FactPtr fact = makeFact("no pairs here", "none either", 0);
  EXPECT_FALSE(fact->MatchLogicalVBInfo(2, 0, "x"));
  // With no value parsed even index 0 is out of range. The question then answers false and leaves
  // a trace at level 3 that names the index asked for.
  EXPECT_TRUE(tracedAt(3, "CCorrelateObjectVt::MatchLogicalVBInfo, find '=' failed.nIndex:0"));
  EXPECT_EQ(fact->lLogicalVBNum, 0);
  EXPECT_TRUE(fact->stOperInfo.vecLogicalVB.empty());
}

TEST_F(Predicates, AParseThatYieldsNoValueIsTriedAgain) {
  FactPtr fact = makeFact("x", "a=", 0);  // an "=" but nothing after it
  fact->GetLogicalVBInfo();
  EXPECT_EQ(fact->lLogicalVBNum, 0);
  // A count of 0 does not hold as a cached result, so the new text is parsed on the next question
  // and gives "5". In the test before, a count of 2 kept the old values in spite of a changed
  // text.
  fact->strAppendInfo = "a=5";
  EXPECT_TRUE(fact->MatchLogicalVBInfo(2, 0, "5"));
  EXPECT_EQ(fact->lLogicalVBNum, 1);
}

TEST_F(Predicates, MatchLogicalVBInfoTypeCodes) {
  // Type 0 asks whether the fact's value contains the given text, type 1 whether the given text
  // contains the fact's value. So "board" matches "board7" under type 0 but not under type 1,
  // where "myboard7x" does. Every other type in the table compares for equality.
  struct Case {
    long type, index;
    const char* value;
    bool match;
  };
  // Values: "board7", "3".
  const std::vector<Case> cases = {
      {0, 0, "board", true},   {0, 0, "board8", false}, {0, 0, "", true},       {1, 0, "myboard7x", true},
      {1, 0, "board", false},  {2, 0, "board7", true},  {2, 0, "board", false}, {2, 1, "3", true},
      {3, 0, "board7", true},  {3, 0, "board", false},  // any other type is equality
      {-4, 0, "board7", true},
  };
  FactPtr fact = makeFact("name=board7, slot=3");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
    EXPECT_EQ(fact->MatchLogicalVBInfo(c.type, c.index, c.value), c.match);
  }
  // Up to here the indexes were valid, so a plain mismatch must not have left a trace. The two
  // calls below go just past each end of the two values, with 2 and -1.
  EXPECT_FALSE(tracedAt(3, "find '=' failed"));
  EXPECT_FALSE(fact->MatchLogicalVBInfo(2, 2, "3"));
  EXPECT_TRUE(tracedAt(3, "CCorrelateObjectVt::MatchLogicalVBInfo, find '=' failed.nIndex:2"));
  EXPECT_FALSE(fact->MatchLogicalVBInfo(2, -1, "board7"));
  EXPECT_TRUE(tracedAt(3, "CCorrelateObjectVt::MatchLogicalVBInfo, find '=' failed.nIndex:-1"));
}

TEST_F(Predicates, MatchTwoObjLogicalVBInfoTypeCodesAndIndexTraces) {
  // The values at index 0 differ by one character, "board7" against "board", so containment holds
  // in one direction only. Swapping the facts or switching between types 0 and 1 then turns the
  // answer round, while index 1 is equal on both sides.
  FactPtr a = makeFact("name=board7, slot=3");
  FactPtr b = makeFact("name=board, slot=3");
  EXPECT_TRUE(a->MatchTwoObjLogicalVBInfo(2, 1, *b, 1));
  EXPECT_EQ(b->lLogicalVBNum, 2);  // the other fact's cache is filled too
  EXPECT_FALSE(a->MatchTwoObjLogicalVBInfo(2, 0, *b, 0));
  EXPECT_TRUE(a->MatchTwoObjLogicalVBInfo(0, 0, *b, 0));  // "board7" contains "board"
  EXPECT_FALSE(a->MatchTwoObjLogicalVBInfo(1, 0, *b, 0));
  EXPECT_TRUE(b->MatchTwoObjLogicalVBInfo(1, 0, *a, 0));  // the other's "board7" contains "board"
  EXPECT_FALSE(b->MatchTwoObjLogicalVBInfo(0, 0, *a, 0));
  EXPECT_FALSE(tracedAt(3, "MatchTwoObjLogicalVBInfo"));

  EXPECT_FALSE(a->MatchTwoObjLogicalVBInfo(3, 1, *b, 1));  // equal values, but 3 is no type here
  EXPECT_TRUE(tracedAt(3, "CCorrelateObjectVt::MatchTwoObjLogicalVBInfo, invalid lType:3"));
  // The digit in the trace tells which side failed: 1 stands for the index into this fact, 2 for
  // the index into the other. Index 5 is beyond the two values here, and -1 below is refused in
  // the same way.
  EXPECT_FALSE(a->MatchTwoObjLogicalVBInfo(2, 5, *b, 0));
  EXPECT_TRUE(tracedAt(3, "CCorrelateObjectVt::MatchTwoObjLogicalVBInfo1, find '=' failed.nIndex1:5"));
  EXPECT_FALSE(a->MatchTwoObjLogicalVBInfo(2, 0, *b, -1));
  EXPECT_TRUE(tracedAt(3, "CCorrelateObjectVt::MatchTwoObjLogicalVBInfo2, find '=' failed.nIndex2:-1"));
}

TEST_F(Predicates, MatchTwoObjLogicalVBInfoChecksThisFactBeforeParsingTheOther) {
  FactPtr a = makeFact("no pairs");
  FactPtr b = makeFact("slot=3");
  EXPECT_FALSE(a->MatchTwoObjLogicalVBInfo(2, 0, *b, 0));
  EXPECT_TRUE(tracedAt(3, "MatchTwoObjLogicalVBInfo1, find '=' failed.nIndex1:0"));
  // The other fact does hold a value, "3", and a parse would have made this count 1. That it is
  // still 0 shows that the failed index on this side ended the call first.
  EXPECT_EQ(b->lLogicalVBNum, 0);
}

namespace {

// Leaves only the first logical VB value of this alarm and none of the other:
// the lists are the plug-in's to change, the counts stay the fact's.
class ShorteningPlugin : public OperationCorrelation {
 public:
  int Init(std::string&) override { return 0; }
  int Release() override { return 0; }
  int QueryPhyVBInfo(const std::string&, unsigned int&, long&) override { return 0; }
  bool CheckOperationCorrelation(OperCorrInfo_t& self, OperCorrInfo_t& other, long) override {
    // Of {"board7", "3"} only "board7" stays. The other list is swapped with an empty temporary,
    // which also gives up its storage, whereas clear() would keep the memory with its capacity.
    self.vecLogicalVB.resize(1);
    std::vector<std::string>().swap(other.vecLogicalVB);
    return true;
  }
};

}  // namespace

TEST_F(Predicates, LogicalVBIndexBeyondAListAPluginShortenedIsFalse) {
  // The plug-in is declared before the facts that hold a plain pointer to it. Locals are destroyed
  // in reverse order, so it outlives them, and this order must be kept.
  ShorteningPlugin plugin;
  FactPtr a = makeFact("name=board7, slot=3", "", 0, &plugin);
  FactPtr b = makeFact("name=board, slot=3", "", 0, &plugin);
  FactPtr intact = makeFact("name=board7, slot=3");
  // This call fills both lists and then lets the plug-in shorten them. Afterwards the counts still
  // say 2 while the lists hold one entry and none, which is the state the rest of the test needs.
  ASSERT_TRUE(a->IsOperationCorrelation(*b, 0));
  ASSERT_EQ(a->lLogicalVBNum, 2);
  ASSERT_EQ(b->lLogicalVBNum, 2);

  EXPECT_TRUE(a->MatchLogicalVBInfo(2, 0, "board7"));  // what is left still answers
  EXPECT_TRUE(a->MatchTwoObjLogicalVBInfo(2, 0, *intact, 0));
  EXPECT_FALSE(tracedAt(3, "find '=' failed"));

  // Index 1 lies below the count of 2 but beyond the shortened list, so a check against
  // lLogicalVBNum alone would let it through. The lambdas capture nothing, which is what allows
  // them to be stored as plain function pointers.
  struct Case {
    const char* what;
    bool (*ask)(CCorrelateObjectVt& a, CCorrelateObjectVt& b, CCorrelateObjectVt& intact);
    const char* trace;
  };
  const Case cases[] = {
      {"one fact",
       [](CCorrelateObjectVt& a, CCorrelateObjectVt&, CCorrelateObjectVt&) {
         return a.MatchLogicalVBInfo(2, 1, "3");
       },
       "CCorrelateObjectVt::MatchLogicalVBInfo, find '=' failed.nIndex:1"},
      {"emptied list, one fact",
       [](CCorrelateObjectVt&, CCorrelateObjectVt& b, CCorrelateObjectVt&) {
         return b.MatchLogicalVBInfo(2, 0, "board");
       },
       "CCorrelateObjectVt::MatchLogicalVBInfo, find '=' failed.nIndex:0"},
      {"this fact of two",
       [](CCorrelateObjectVt& a, CCorrelateObjectVt&, CCorrelateObjectVt& intact) {
         return a.MatchTwoObjLogicalVBInfo(2, 1, intact, 1);
       },
       "CCorrelateObjectVt::MatchTwoObjLogicalVBInfo1, find '=' failed.nIndex1:1"},
      {"the other fact of two",
       [](CCorrelateObjectVt&, CCorrelateObjectVt& b, CCorrelateObjectVt& intact) {
         return intact.MatchTwoObjLogicalVBInfo(2, 1, b, 1);
       },
       "CCorrelateObjectVt::MatchTwoObjLogicalVBInfo2, find '=' failed.nIndex2:1"},
  };
  for (const Case& c : cases) {
    // The capture is emptied for every row, so that the expected trace has to come from this row's
    // own call.
    TraceClient::Instance()->clearCapture();
    EXPECT_FALSE(c.ask(*a, *b, *intact)) << c.what;
    EXPECT_TRUE(tracedAt(3, c.trace)) << c.what;
  }
}

// ---- String extension fields ----

namespace {

// boardName is the configured field (group 2, index 1 in the fixture's alarm_lconf.xml).
class PredicatesStrExt : public Predicates {
 protected:
  FactPtr factWith(const std::string& board, const std::string& location = "", int delimKind = 0) {
    FactPtr fact = makeFact(location, "", delimKind);
    // The board text is set on the alarm after the fact has been built. A predicate can find it
    // only by reading the alarm when it is asked, not from a copy taken during construction.
    fact->ptrAlarm->setStrExtParam(2, 1, board);
    return fact;
  }
};

}  // namespace

TEST_F(PredicatesStrExt, RelationTypesOnTheConfiguredFieldAndTheBuiltInOnes) {
  // The field table has to be loaded before the first question, because without it not even the
  // built-in names are found, as the last test of this group shows.
  ASSERT_EQ(CCorrelateEngine::initStrExtFields(), ResultCode::kSuccess);
  struct Case {
    long type;
    const char *field, *otherField, *pattern, *otherPattern;
    bool match, unmatch;
  };
  const std::vector<Case> cases = {
      {2, "boardName", "boardName", "rack", "rack", true, false},
      {2, "boardName", "boardName", "board", "board", false, true},  // "7" and "17"
      {0, "boardName", "boardName", "board", "board", false, true},
      {1, "boardName", "boardName", "board", "board", true, false},  // "17" contains "7"
      {0, "boardName", "boardName", "name", "name", true, false},    // "board17" contains "board"
      {1, "boardName", "boardName", "name", "name", false, true},
      {3, "boardName", "boardName", "name", "name", true, false},  // begins with
      {3, "boardName", "boardName", "board", "board", false, true},
      // The location is read with its own delimiter kind (1 here).
      {2, "location", "boardName", "slot", "rack", true, false},
      {2, "appendinfo", "boardName", "", "", false, true},
      // A pattern without value, a field nobody configured: neither form holds.
      {2, "boardName", "boardName", "slot", "rack", false, false},
      {2, "boardName", "siteName", "rack", "rack", false, false},
  };
  // For the "location" row, kind 1 splits "slot=1 port=2" at the space and gives 1, equal to the
  // other's rack. In the "appendinfo" row empty patterns take both texts whole, and this fact's
  // empty additional text differs from the other's board text, so only UnMatch holds.
  FactPtr self = factWith("board=7, rack=1, name=board17", "slot=1 port=2", 1);
  FactPtr other = factWith("board=17, rack=1, name=board");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.field << "/" << c.pattern << " " << c.otherField
                                    << "/" << c.otherPattern);
    EXPECT_EQ(self->MatchStrExtField(c.type, c.field, *other, c.otherField, c.pattern, c.otherPattern),
              c.match);
    EXPECT_EQ(self->UnMatchStrExtField(c.type, c.field, *other, c.otherField, c.pattern, c.otherPattern),
              c.unmatch);
  }
  EXPECT_TRUE(tracedAt(5, "CCorrelateEngine::getStrExtField,field not found,name:siteName"));
  EXPECT_FALSE(tracedAt(5, "lType is not valid"));
}

TEST_F(PredicatesStrExt, AnInvalidRelationTypeMakesBothFormsFalse) {
  ASSERT_EQ(CCorrelateEngine::initStrExtFields(), ResultCode::kSuccess);
  FactPtr self = factWith("rack=1");
  FactPtr other = factWith("rack=1");
  // The valid types run from 0 to 3, and these two lie just outside at either end. Both facts hold
  // the same text, so only the type can be what makes the answers false.
  for (long type : {4L, -1L}) {
    EXPECT_FALSE(self->MatchStrExtField(type, "boardName", *other, "boardName", "rack", "rack"));
    EXPECT_FALSE(self->UnMatchStrExtField(type, "boardName", *other, "boardName", "rack", "rack"));
  }
  EXPECT_TRUE(tracedAt(5, "CCorrelateObjectVt::CheckStrExtArgsValid, lType is not valid, value:4"));
  EXPECT_TRUE(tracedAt(5, "CCorrelateObjectVt::CheckStrExtArgsValid, lType is not valid, value:-1"));
  EXPECT_TRUE(self->MatchStrExtField(3, "boardName", *other, "boardName", "rack", "rack"));
}

// The configuration is read once per process; ctest runs each test in a process of its own.
TEST_F(PredicatesStrExt, WithoutAConfiguredFieldNothingIsFound) {
  // This test leaves out initStrExtFields on purpose. If another test in the same process had
  // already loaded the table, the look-ups below would succeed and the expectations would fail.
  FactPtr self = factWith("rack=1", "slot=1");
  FactPtr other = factWith("rack=1", "slot=1");
  EXPECT_FALSE(self->MatchStrExtField(2, "boardName", *other, "boardName", "rack", "rack"));
  EXPECT_FALSE(self->UnMatchStrExtField(2, "boardName", *other, "boardName", "rack", "rack"));
  EXPECT_FALSE(self->MatchStrExtField(2, "location", *other, "location", "slot", "slot"));
}

// ---- Physical VB values ----

namespace {

// Counts the look-ups; answers 100 + index, or fails, or succeeds without a value.
class CountingPlugin : public OperationCorrelation {
 public:
  enum class Mode { Answer, Fail, NoValue };
  Mode mode = Mode::Answer;
  int calls = 0;
  std::string lastFdn;

  int Init(std::string&) override { return 0; }
  int Release() override { return 0; }
  // The return value 1 means success and 0 failure, and the answer itself comes back through
  // value. In NoValue mode success is reported while value stays as the caller passed it in.
  int QueryPhyVBInfo(const std::string& fdn, unsigned int& index, long& value) override {
    ++calls;
    lastFdn = fdn;
    if (mode == Mode::Fail) return 0;
    if (mode == Mode::Answer) value = 100 + static_cast<long>(index);
    index = 0;  // a plug-in may touch the index; the fact's cache slot must not move
    return 1;
  }
  bool CheckOperationCorrelation(OperCorrInfo_t&, OperCorrInfo_t&, long) override { return false; }
};

class PhyVB : public Predicates {};

}  // namespace

TEST_F(PhyVB, WithoutPluginTheValueIsZeroWithoutTrace) {
  FactPtr fact = makeFact("");
  // Building the fact may trace as well, so the capture is emptied afterwards to give the check
  // for silence a clean start.
  TraceClient::Instance()->clearCapture();
  EXPECT_EQ(fact->GetPhyVBInfo(3), 0);
  // Index 8 is out of range, yet nothing is traced here. The missing plug-in is therefore noticed
  // before the index is checked, and no slot is filled on the way.
  EXPECT_EQ(fact->GetPhyVBInfo(8), 0);
  EXPECT_TRUE(TraceClient::Instance()->captured().empty());
  EXPECT_EQ(fact->vecPhyVBInfo, std::vector<long>(8, CCorrelateObjectVt::kPhyVBNotFetched));
}

TEST_F(PhyVB, AnIndexOfEightOrMoreIsTracedAndNotAsked) {
  CountingPlugin plugin;
  FactPtr fact = makeFact("", "", 0, &plugin);
  EXPECT_EQ(fact->GetPhyVBInfo(8), 0);
  // The index is unsigned. Squeezed into a signed 32-bit number, 4000000000 would become
  // -294967296 and slip below an upper bound, so it checks that the comparison stays unsigned.
  EXPECT_EQ(fact->GetPhyVBInfo(4000000000u), 0);
  EXPECT_EQ(plugin.calls, 0);
  EXPECT_TRUE(tracedAt(3, "CCorrelateObjectVt::GetPhyVBInfo,nIndex is more than 8!"));
}

TEST_F(PhyVB, AValueIsAskedOnceAndCached) {
  CountingPlugin plugin;
  FactPtr fact = makeFact("", "", 0, &plugin);
  EXPECT_EQ(fact->GetPhyVBInfo(7), 107);
  EXPECT_EQ(fact->GetPhyVBInfo(7), 107);
  EXPECT_EQ(plugin.calls, 1);
  EXPECT_EQ(plugin.lastFdn, "NE=12,SH=1,SL=3");
  // The plug-in has set the index to 0 during the look-up, but the value must land in slot 7,
  // which was asked for. Slot 0 is still unfetched, so the question below goes to the plug-in and
  // raises the count to 2.
  EXPECT_EQ(fact->vecPhyVBInfo[7], 107);
  EXPECT_EQ(fact->vecPhyVBInfo[0], CCorrelateObjectVt::kPhyVBNotFetched);
  EXPECT_EQ(fact->GetPhyVBInfo(0), 100);
  EXPECT_EQ(plugin.calls, 2);
}

TEST_F(PhyVB, AFailureIsFinalButAnUnfilledEntryIsAskedAgain) {
  CountingPlugin plugin;
  FactPtr fact = makeFact("", "", 0, &plugin);
  plugin.mode = CountingPlugin::Mode::Fail;
  EXPECT_EQ(fact->GetPhyVBInfo(2), -1);
  plugin.mode = CountingPlugin::Mode::Answer;
  // The plug-in would now answer 102, but the -1 stored by the first failure is returned and the
  // plug-in is not asked again.
  EXPECT_EQ(fact->GetPhyVBInfo(2), -1);
  EXPECT_EQ(plugin.calls, 1);

  plugin.mode = CountingPlugin::Mode::NoValue;
  // Success without a value leaves the slot at kPhyVBNotFetched, the same mark that makes the next
  // question go to the plug-in. Two questions thus add two calls to the one from before, which
  // makes 3.
  EXPECT_EQ(fact->GetPhyVBInfo(5), CCorrelateObjectVt::kPhyVBNotFetched);
  EXPECT_EQ(fact->GetPhyVBInfo(5), CCorrelateObjectVt::kPhyVBNotFetched);
  EXPECT_EQ(plugin.calls, 3);
}

TEST_F(PhyVB, TheSamplePluginOfTheEngineSuppliesFdnParts) {
  addPlugin(FMC_SAMPLE_PLUGIN, "libsample.so");
  OperationCorrelation* sample = CCorrelateEngine::Instance(0)->GetCorrDllHandle();
  ASSERT_NE(sample, nullptr);
  FactPtr fact = makeFact("", "", 0, sample);  // FDN "NE=12,SH=1,SL=3"
  // The index selects a part of the FDN by position: 0 gives the 12 of "NE=12" and 2 gives the 3
  // of "SL=3". Index 3 finds no part, so the look-up fails and shows as -1.
  EXPECT_EQ(fact->GetPhyVBInfo(0), 12);
  EXPECT_EQ(fact->GetPhyVBInfo(2), 3);
  EXPECT_EQ(fact->GetPhyVBInfo(3), -1);  // no fourth part
  fact.reset();                          // before the engine and its plug-in go
}

// ---- Inside a real rule ----

namespace {

class PredicatesInRule : public fmtest::CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    TraceClient::Instance()->setOutputNone();
  }
};

}  // namespace

TEST_F(PredicatesInRule, TheFdnAndLocationPredicatesSelectTheRightPair) {
  engine()->addRulePeriod(AlarmInfo_t(1, 100), 60);
  engine()->addRulePeriod(AlarmInfo_t(1, 200), 60);
  // Here b goes into MatchLocationEx twice: b.strExtendInfo is the text to read, and b itself
  // tells which delimiter kind to read it with. A match tags b and removes it, so of the pair only
  // b leaves the engine early.
  registerRule(
      "RULE tesk_adv_cor_1\n{\nPRIORITY = 5;\nCCorrelateObject a;\nCCorrelateObject b;\nFACT\n{\n"
      "a.GroupID == 1;\na.AlmId == 100;\nb.GroupID == 1;\nb.AlmId == 200;\n"
      "a.MatchNEFDN(b.NEFDN) != 0;\n"
      "a.MatchLocationEx(b.strExtendInfo,b,\"slot\",\"slot\") != 0;\n}\n"
      "ACT\n{\nAPPLY\n{\nb.Tag = 1;\n}\nREMOVE b;\n}\n}\n");
  AlmHandle root = alarm(1, 1, 100, "NE=1");
  root->setLocation("shelf=1, slot=3");
  // The three alarms of kind 200 each try one condition against the root. This one agrees in
  // network element and slot, the next differs only in the slot, 4 against 3, and the last only in
  // the network element.
  AlmHandle sameSlot = alarm(2, 1, 200, "NE=1");
  sameSlot->setLocation("slot=3-port=1");
  sameSlot->setIntExtParam(1, 14, 2);  // read with its own delimiter kind
  AlmHandle otherSlot = alarm(3, 1, 200, "NE=1");
  otherSlot->setLocation("shelf=1, slot=4");
  AlmHandle otherNe = alarm(4, 1, 200, "NE=2");
  otherNe->setLocation("shelf=1, slot=3");
  offer({root, sameSlot, otherSlot, otherNe});
  step();
  EXPECT_EQ(out(), (AlmList{sameSlot}));
  // Once the period of 60 seconds has run out, the root and the two alarms without a match come
  // out as well. No object may be left behind in the engine after that.
  step(60);
  EXPECT_EQ(out().size(), 3u);
  EXPECT_EQ(engine()->GetObjectCount(), 0);
}
