// The location parser's reading rules and the FDN parent check.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/AlarmValidCheck.h"
#include "host/LocationParser.h"

using Korvufm::CAlmValidCheck;
using Korvufm::LocationParserMgr;
using Korvufm::LocatonParser;

namespace {

// Feeds tables of texts to the location parser and the FDN parent check, then swaps the parser at
// run time and shares it between threads. A row is a plain struct that a TEST_P body reads through
// GetParam(), and its PrintTo() describes it when a check fails. The tests reach the parser
// through the process-wide LocationParserMgr, so the one that installs its own parser has to reset
// the manager before it ends.
struct ParseCase {
  const char* text;
  const char* pattern;
  char delimKind;
  bool found;
  const char* value;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ParseCase.
// The delimiter kind is cast to int because a char of value 0 or 1 would print as a control
// character.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << "'" << c.text << "' kind " << static_cast<int>(c.delimKind) << " pattern '" << c.pattern << "'";
}

class LocationParserTable : public ::testing::TestWithParam<ParseCase> {};

}  // namespace

TEST_P(LocationParserTable, ReadsTheValueOfTheFirstMatchingKey) {
  const ParseCase& c = GetParam();
  // A failed lookup must leave the caller's string alone, which this starting value makes visible;
  // the expected value of such a row is not used.
  std::string value = "untouched";
  EXPECT_EQ(LocationParserMgr::instance()->getParser()->parse(c.text, c.pattern, value, c.delimKind),
            c.found);
  EXPECT_EQ(value, c.found ? c.value : "untouched");
}

// With kind 0 only a comma followed by a space separates pairs. In "fdn=NE=1,SH=2, slot=3" the
// first comma has no space after it, so the pieces are "fdn=NE=1,SH=2" and "slot=3", and the first
// "=" then splits off the key "fdn". With kind 2, "shelf=1, slot=3" has no hyphen and stays one
// piece.
INSTANTIATE_TEST_SUITE_P(LocationParser, LocationParserTable,
                         ::testing::Values(
                             // Delimiter kinds: 1 space, 2 hyphen, anything else comma and space.
                             ParseCase{"shelf=1 slot=3 port=7", "slot", 1, true, "3"},
                             ParseCase{"shelf=1-slot=3-port=7", "port", 2, true, "7"},
                             ParseCase{"shelf=1, slot=3, port=7", "slot", 0, true, "3"},
                             ParseCase{"shelf=1, slot=3, port=7", "port", 9, true, "7"},
                             // The wrong delimiter leaves the rest of the text in the first value.
                             ParseCase{"shelf=1, slot=3", "shelf", 2, true, "1, slot=3"},
                             ParseCase{"shelf=1-slot=3", "slot", 0, false, ""},
                             // Blanks around keys and values; the split is at the first "=".
                             ParseCase{" shelf = 1 ,  slot =\t3 ", "slot", 0, true, "3"},
                             ParseCase{"fdn=NE=1,SH=2, slot=3", "fdn", 0, true, "NE=1,SH=2"},
                             // First pair wins; an empty value is a value; keys are case-sensitive.
                             ParseCase{"slot=3, slot=4", "slot", 0, true, "3"},
                             ParseCase{"slot=, port=7", "slot", 0, true, ""},
                             ParseCase{"Slot=3", "slot", 0, false, ""},
                             // Not found: no such key, a piece without "=", an empty text.
                             ParseCase{"shelf=1, slot=3", "port", 0, false, ""},
                             ParseCase{"slot, port=7", "slot", 0, false, ""},
                             ParseCase{"", "slot", 0, false, ""},
                             // The empty pattern gives the whole text as it is.
                             ParseCase{" 3 ", "", 0, true, " 3 "}, ParseCase{"", "", 1, true, ""}));

namespace {

// Answers every look-up with a fixed value: proves the manager hands it out.
class FixedParser : public LocatonParser {
 public:
  // The text and the key are ignored, so even a key that is not in the text is found.
  bool parse(const std::string&, const std::string&, std::string& value, char) const override {
    value = "fixed";
    return true;
  }
};

}  // namespace

TEST(LocationParser, TheManagerHandsOutAnInstalledParserUntilReset) {
  LocationParserMgr* mgr = LocationParserMgr::instance();
  const LocatonParser* original = mgr->getParser();
  ASSERT_NE(original, nullptr);
  FixedParser fixed;
  // The manager is given the address of a local object, so it must be reset before this test
  // returns. The checks in between are EXPECTs, which do not leave the test when they fail.
  mgr->setParser(&fixed);
  std::string value;
  EXPECT_TRUE(mgr->getParser()->parse("a=1", "b", value, 0));
  EXPECT_EQ(value, "fixed");
  mgr->resetForTests();
  EXPECT_EQ(mgr->getParser(), original);
  // "b" is no key of "a=1", so the original parser refuses the very call that the fixed one
  // accepted.
  EXPECT_FALSE(mgr->getParser()->parse("a=1", "b", value, 0));
}

TEST(LocationParser, ParsesFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed, and the vector is read only after
  // all have been joined.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      // The texts differ by thread, so a result mixed up between threads shows: thread 2 must read
      // "2" from "shelf=2, slot=3".
      const std::string text = "shelf=" + std::to_string(t) + ", slot=3";
      for (int i = 0; i < 2000; ++i) {
        std::string value;
        if (!LocationParserMgr::instance()->getParser()->parse(text, "shelf", value, 0) ||
            value != std::to_string(t))
          ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

namespace {

// With strict set, an FDN does not count as its own parent.
struct FdnCase {
  const char* parent;
  const char* child;
  bool strict;
  bool isParent;
};

void PrintTo(const FdnCase& c, std::ostream* os) {
  *os << "'" << c.parent << "' of '" << c.child << "'" << (c.strict ? " strict" : "");
}

class FdnCheckTable : public ::testing::TestWithParam<FdnCase> {};

}  // namespace

TEST_P(FdnCheckTable, ComparesComponentPrefixes) {
  const FdnCase& c = GetParam();
  // The parent's components must equal the first components of the child. "NE=1" begins the text
  // "NE=12,SH=1" but differs from its first component "NE=12", so it is no parent.
  EXPECT_EQ(CAlmValidCheck::isFdnParent(c.parent, c.child, c.strict), c.isParent)
      << "parent '" << c.parent << "' child '" << c.child << "' strict " << c.strict;
}

// " NE=12 , SH=1" is read as the two components NE=12 and SH=1, which match the first two of the
// child's three. A parent without components, such as " , ", is no parent even when strict is off.
INSTANTIATE_TEST_SUITE_P(FdnCheck, FdnCheckTable,
                         ::testing::Values(FdnCase{"NE=12", "NE=12,SH=1,SL=3", true, true},
                                           FdnCase{"NE=12,SH=1", "NE=12,SH=1,SL=3", true, true},
                                           FdnCase{"NE=12,SH=1,SL=3", "NE=12", true, false},
                                           // Whole components, not text prefixes.
                                           FdnCase{"NE=1", "NE=12,SH=1", true, false},
                                           FdnCase{"NE=12,SH=1", "NE=12,SH=10", true, false},
                                           FdnCase{"NE=12,SH=2", "NE=12,SH=1,SL=3", true, false},
                                           // Its own parent only when not strict.
                                           FdnCase{"NE=12,SH=1", "NE=12,SH=1", true, false},
                                           FdnCase{"NE=12,SH=1", "NE=12,SH=1", false, true},
                                           // Blanks and empty components do not count.
                                           FdnCase{" NE=12 , SH=1", "NE=12,SH=1 ,SL=3", true, true},
                                           FdnCase{"NE=12,", "NE=12,SH=1", true, true},
                                           // Letter case counts.
                                           FdnCase{"ne=12", "NE=12,SH=1", true, false},
                                           // Empty texts.
                                           FdnCase{"", "NE=12", true, false}, FdnCase{"", "", false, false},
                                           FdnCase{" , ", "NE=12", false, false},
                                           FdnCase{"NE=12", "", false, false}));
