// The time helpers (calendar numbers to seconds, the server's zone and its
// daylight saving) and the two text helpers the rule translators use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "host/ProductCustomize.h"
#include "host/TimeUtil.h"
#include "host/XmlEscape.h"

using Korvufm::CSysAttr;
using Korvufm::XRFMTimeUtil;

namespace {

// Checks the time and text helpers against tables and fixed instants, so the results do not depend
// on today's date. Calendar numbers are converted as UTC, whatever zone the machine has. The
// server's zone and daylight saving follow the process's TZ until a fixed value is set, and follow
// it again after the useLocal calls. Both TZ and the fixed values are shared by the process, so
// the zone tests run in a fixture that restores them.
TEST(TimeUtil, CalendarNumbersReadAsUtc) {
  struct Case {
    long date, clock, seconds;
  };
  // A date is year, month and day as digits and a clock is hours, minutes and seconds: 19691231
  // with 235959 is one second before 1970, hence -1.
  const Case cases[] = {
      {19700101, 0, 0},
      {19691231, 235959, -1},
      {20000229, 123456, 951827696},  // a leap day of a year divisible by 400
      {20260101, 0, 1767225600},
      {20260701, 120000, 1782907200},
      {20261301, 0, 1798761600},  // month 13 counts on into the next January
  };
  for (const Case& c : cases)
    EXPECT_EQ(XRFMTimeUtil::TimeToSeconds(c.date, c.clock), c.seconds) << c.date << " " << c.clock;
}

// The machine's zone rules, given as a POSIX rule so no zone database is needed.
class TimeUtilLocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Kept apart from the text, because an unset TZ and an empty one are not the same and must be
    // restored differently.
    hadTz_ = tz != nullptr;
    // Copied at once, since a later setenv may invalidate the pointer getenv returned.
    if (tz) oldTz_ = tz;
  }
  void TearDown() override {
    if (hadTz_)
      ::setenv("TZ", oldTz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    CSysAttr::Instance()->useLocalTimeZone();
    XRFMTimeUtil::useLocalDstRules();
  }
  // The tzset call makes the C library take up the new rule.
  static void useZone(const char* rule) {
    ::setenv("TZ", rule, 1);
    ::tzset();
  }
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(TimeUtilLocalZone, DefaultsFollowTheMachinesZone) {
  useZone("UTC0");
  EXPECT_EQ(CSysAttr::Instance()->GetSvrTimeZone(), 0);
  EXPECT_EQ(XRFMTimeUtil::GetSvrCurrentDstOffset(1782907200), 0);

  useZone("EST5EDT,M3.2.0,M11.1.0");
  // POSIX writes zones west of Greenwich as positive, so EST5 comes out as -18000 seconds here.
  EXPECT_EQ(CSysAttr::Instance()->GetSvrTimeZone(), -5 * 3600);  // standard time, whatever the season now
  EXPECT_EQ(XRFMTimeUtil::GetSvrCurrentDstOffset(1782907200), 3600);  // July
  EXPECT_EQ(XRFMTimeUtil::GetSvrCurrentDstOffset(1767225600), 0);     // January
}

TEST_F(TimeUtilLocalZone, FixedValuesOverrideTheZone) {
  useZone("EST5EDT,M3.2.0,M11.1.0");
  CSysAttr::Instance()->setSvrTimeZone(8 * 3600);
  XRFMTimeUtil::setSvrDstOffset(1800);
  EXPECT_EQ(CSysAttr::Instance()->GetSvrTimeZone(), 8 * 3600);
  // January has no daylight saving under this rule, so the 1800 can only be the fixed value.
  EXPECT_EQ(XRFMTimeUtil::GetSvrCurrentDstOffset(1767225600), 1800);
  CSysAttr::Instance()->useLocalTimeZone();
  XRFMTimeUtil::useLocalDstRules();
  EXPECT_EQ(CSysAttr::Instance()->GetSvrTimeZone(), -5 * 3600);
  EXPECT_EQ(XRFMTimeUtil::GetSvrCurrentDstOffset(1767225600), 0);
}

TEST(TimeUtilTextHelpers, XmlEscapesAreUndoneInPlace) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Numeric references become UTF-8, so 233 yields two bytes. Anything that is not a complete,
  // known reference stays exactly as written.
  const Case cases[] = {
      {"plain", "plain"},
      {"a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&b<c>d\"e'f"},
      {"&#65;&#x42;&#X43;&#10;", "ABC\n"},
      {"&#233;", "\xC3\xA9"},
      {"&amp;amp;", "&amp;"},  // undone once
      {"a & b; &unknown; &#; &#xZZ; &", "a & b; &unknown; &#; &#xZZ; &"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    Korvufm::unTransXmlChar(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(TimeUtilTextHelpers, FdnIsItsOwnOidWithoutBlanks) {
  struct Case {
    const char* fdn;
    const char* oid;
    long code;
  };
  // Blanks and tabs go only at the ends of each part between commas, so "NE = 1" keeps its inner
  // ones. A name with nothing left gives -1.
  const Case cases[] = {
      {"NE=1,Shelf=2", "NE=1,Shelf=2", 0},
      {" NE=1 ,\tShelf=2\t", "NE=1,Shelf=2", 0},
      {"NE = 1", "NE = 1", 0},
      {"", "", -1},
      {"  ,  ", "", -1},
  };
  for (const Case& c : cases) {
    // The old text must be gone in every row, even where the call fails and leaves an empty
    // result.
    std::string oid = "old";
    EXPECT_EQ(Korvufm::ProductCustomizeModuleManager::instance()->fdn2Oid(c.fdn, oid), c.code) << c.fdn;
    EXPECT_EQ(oid, c.oid) << c.fdn;
  }
}

}  // namespace
