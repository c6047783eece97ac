// Result lines against the JSON library's compact dump of the same record,
// which is how they were written before: field order, numbers, `at` as a
// double, escaping, text that is not valid UTF-8, and the lines gathered and
// written in big writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SweepSize.h"
#include "replay/RecordJson.h"

using namespace fmcorr;

namespace {

// A whole second becomes a JSON integer and anything else a double, so 1767225600000 is dumped as
// 1767225600 and 1767225630388 as 1767225630.388. The remainder keeps its sign in C++, so -2000
// still gives the integer -2, while -1500 leaves -500 and gives -1.5.
nlohmann::json seconds(std::int64_t millis) {
  if (millis % 1000 == 0) return millis / 1000;
  return static_cast<double>(millis) / 1000.0;
}

// The line as the library writes it.
std::string dumped(const Korvufm::AlmRecord_t& r, std::int64_t atMillis, const std::vector<long>& rules) {
  // The ordered type keeps keys in the order they are assigned, where plain json would sort them
  // by name. The assignments below are therefore the expected field order, and moving one changes
  // what the formatter must write.
  nlohmann::ordered_json line;
  line["csn"] = r.getLogId();
  line["group"] = r.getGroupId();
  line["alarm"] = r.getAlarmId();
  line["kind"] = static_cast<int>(r.cRecordType);
  line["level"] = static_cast<int>(r.cLevel);
  line["ne_type"] = r.lNeType;
  line["ne_fdn"] = r.strNeFdn;
  line["fdn"] = r.strFdn;
  line["dev_csn"] = r.lDevCsn;
  line["location"] = r.getLocation();
  line["append"] = r.getAddtionalText();
  // Slot (1, 14) is the one the table test fills through setIntExtParam; both places have to name
  // the same slot.
  line["delim"] = r.getIntExtParam(1, 14);
  line["occur_utc"] = r.getOccurUtcTime();
  line["occur_ne"] = r.getOccurNeTime();
  line["occur_dst"] = r.getOccurDst();
  line["cleared"] = static_cast<int>(r.cCleared);
  line["clear_utc"] = r.getClearUtcTime();
  line["clear_ne"] = r.getClearNeTime();
  line["clear_dst"] = r.getClearDst();
  line["root_id"] = r.getRootId();
  line["corr_id"] = r.getAlmCorrId();
  line["marker"] = r.lMark;
  line["state"] = r.lState;
  line["persist"] = r.getPersistFlag();
  line["at"] = seconds(atMillis);
  line["rules"] = rules;
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dumpedDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  nlohmann::ordered_json line;
  line["csn"] = csn;
  line["discarded"] = true;
  line["at"] = seconds(atMillis);
  line["rules"] = rules;
  // The default strict handler is enough here, because the line holds numbers and a flag but no
  // caller's text that could be bad UTF-8.
  return line.dump();
}

// A string field on its own, as the library escapes it.
std::string dumpedText(const std::string& text) {
  // The dump arguments must match those in dumped(). The result includes the surrounding quotes,
  // which the escaping test counts on when it places it straight after a key.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Korvufm::AlmRecord_t withText(const std::string& text) {
  Korvufm::AlmRecord_t r;
  r.setAddtionalText(text);
  return r;
}

// Both forms of the formatter: the line alone and the line appended to a
// buffer that already holds one.
void expectSame(const Korvufm::AlmRecord_t& r, std::int64_t atMillis, const std::vector<long>& rules) {
  const std::string expected = dumped(r, atMillis, rules);
  EXPECT_EQ(recordLine(r, atMillis, rules), expected);
  // Starting with text in the buffer shows that appending leaves earlier content alone. The
  // appended form ends its line with a newline, and recordLine returns the line without one.
  std::string buffer = "before\n";
  appendRecordLine(buffer, r, atMillis, rules);
  EXPECT_EQ(buffer, "before\n" + expected + "\n");
}

TEST(RecordJson, RecordsAreWrittenAsTheLibraryDumpsThem) {
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so these cases also pin the rounding
  // done before the division by 1000. The control-character string passes its length because a NUL
  // would otherwise end it, and "a\x80" is split from "b" because the hex escape would take the b
  // as a digit. The -128 entries need a platform where char is signed.
  const struct {
    const char* what;
    std::int8_t kind;
    char level, cleared;
    std::int32_t number;  // every numeric field
    std::string text;     // every text field
    std::int64_t atMillis;
    std::vector<long> rules;
  } cases[] = {
      {"a plain record", 1, 4, 0, 7, "NE=1,Board=2", 1767225630388, {3, 12}},
      {"nothing set", 1, 4, 0, 0, "", 0, {}},
      {"a whole second", 2, 1, 1, 1767225600, "&1&2&", 1767225600000, {1}},
      {"a tenth of a second", 1, 4, 0, 1, "x", 1767225630100, {}},
      {"a thousandth", 1, 4, 0, 1, "x", 1767225630001, {}},
      {"before the epoch", 1, 4, 0, -1, "x", -1500, {-1}},
      {"a negative whole second", 1, 4, 0, -1, "x", -2000, {}},
      {"less than a second", 1, 4, 0, 1, "x", 5, {}},
      {"the smallest numbers",
       -128,
       -128,
       -128,
       kMin,
       "x",
       -9007199254740993,
       {std::numeric_limits<long>::min()}},
      {"the largest numbers", 127, 127, 127, kMax, "x", 9007199254740993, {std::numeric_limits<long>::max()}},
      {"far-off times", 1, 4, 0, 1, "x", 8993592351153437, {}},
      {"quotes and backslashes", 1, 4, 0, 1, "a\"b\\c\"\\", 1, {}},
      {"named escapes", 1, 4, 0, 1, "\b\f\n\r\t", 1, {}},
      {"other control characters", 1, 4, 0, 1, std::string("\x00\x01\x1b\x1f\x7f", 5), 1, {}},
      {"unicode", 1, 4, 0, 1, "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xEF\xBF\xBF", 1, {}},
      {"a character cut at the end", 1, 4, 0, 1, "ab\xE4\xB8", 1, {}},
      {"a stray continuation byte",
       1,
       4,
       0,
       1,
       "a\x80"
       "b",
       1,
       {}},
      {"a sequence broken by ASCII", 1, 4, 0, 1, "a\xE4\xB8z\xC3", 1, {}},
      {"bytes never in UTF-8", 1, 4, 0, 1, "\xC0\xAF\xF5\xFF", 1, {}},
      {"an encoded surrogate", 1, 4, 0, 1, "\xED\xA0\x80", 1, {}},
      {"many rules", 1, 4, 0, 1, "x", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Korvufm::AlmRecord_t r;
    r.cRecordType = c.kind;
    r.cLevel = c.level;
    r.cCleared = c.cleared;
    // One number goes into all the numeric fields, so a single row takes each of them to its limit
    // at once.
    r.lCsn = r.lDevCsn = r.lAlarmId = r.lMark = r.lState = r.lNeType = c.number;
    r.setGroupId(c.number);
    r.setOccurUtcTime(c.number);
    r.setOccurNeTime(c.number);
    r.setOccurDst(c.number);
    r.setClearUtcTime(c.number);
    r.setClearNeTime(c.number);
    r.setClearDst(c.number);
    r.setPersistFlag(c.number);
    r.setIntExtParam(1, 14, c.number);
    r.strNeFdn = r.strFdn = c.text;
    r.setLocation(c.text);
    r.setAddtionalText(c.text);
    r.setRootId(c.text);
    r.setAlmCorrId(c.text);
    expectSame(r, c.atMillis, c.rules);

    // A discarded alarm has a line of its own with just the CSN, the flag, the time and the rules,
    // so the same rows serve for it too. Here the buffer starts empty, the other starting state
    // for an append.
    const std::string expected = dumpedDiscarded(c.number, c.atMillis, c.rules);
    EXPECT_EQ(discardedLine(c.number, c.atMillis, c.rules), expected);
    std::string buffer;
    appendDiscardedLine(buffer, c.number, c.atMillis, c.rules);
    EXPECT_EQ(buffer, expected + "\n");
  }
}

// `at` over the clock times a replay hands back at, and far beyond them.
TEST(RecordJson, HandBackTimesAreTheLibrarysDoubles) {
  const std::int64_t sweep = fmc_test::sweepSize(100000);
  std::vector<std::int64_t> times;
  for (std::int64_t base : {std::int64_t{0}, std::int64_t{1767225600000}, std::int64_t{4102444800000}})
    for (std::int64_t m = base - sweep; m < base + sweep; ++m) times.push_back(m);
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::int64_t> wide(-(std::int64_t{1} << 53), std::int64_t{1} << 53);
  for (int i = 0; i < sweep; ++i) times.push_back(wide(random));
  const std::vector<long> none;
  std::size_t differ = 0;
  for (std::int64_t at : times) {
    if (discardedLine(1, at, none) != dumpedDiscarded(1, at, none) && ++differ <= 5)
      ADD_FAILURE() << "at " << at << " ms: " << discardedLine(1, at, none)
                    << " != " << dumpedDiscarded(1, at, none);
  }
  EXPECT_EQ(differ, 0u) << "of " << times.size();
}

// Every string of one and two bytes, and many longer ones of the bytes that
// matter to escaping and UTF-8, escaped as the library escapes them.
TEST(RecordJson, TextIsEscapedAndRepairedAsTheLibraryDoes) {
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a) {
    texts.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  const unsigned char alphabet[] = {0x00, 0x0A, 0x1F, '"',  '\\', 'a',  0x7F, 0x80, 0x8F,
                                    0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1,
                                    0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::mt19937 random(19);
  for (unsigned i = 0; i < fmc_test::sweepSize(100000); ++i) {
    std::string text(1 + random() % 12, ' ');
    for (char& c : text) c = static_cast<char>(alphabet[random() % sizeof alphabet]);
    texts.push_back(text);
  }
  const std::vector<long> none;
  std::size_t differ = 0;
  for (const std::string& text : texts) {
    // The record's text with the fields after it, as the line holds it.
    const std::string line = recordLine(withText(text), 0, none);
    const std::string expected = "\"append\":" + dumpedText(text) + ",\"delim\":";
    if (line.find(expected) == std::string::npos && ++differ <= 5) {
      ADD_FAILURE() << "text " << testing::PrintToString(text) << ": " << line << " lacks " << expected;
    }
  }
  EXPECT_EQ(differ, 0u) << "of " << texts.size();
}

TEST(RecordJson, LinesAreGatheredAndWrittenInBigWrites) {
  std::ostringstream to;
  Korvufm::AlmRecord_t r;
  r.lCsn = 1;
  const std::string one = recordLine(r, 1500, {2}) + "\n";
  const std::string gone = discardedLine(3, 1500, {}) + "\n";
  {
    // The limit is exactly two record lines and one discarded line. The first two calls stay below
    // it and the third reaches it, which shows that reaching the limit, without passing it, is
    // enough to write.
    ResultLines lines(to, 2 * one.size() + gone.size());
    lines.record(r, 1500, {2});
    lines.discarded(3, 1500, {});
    EXPECT_EQ(to.str(), "");  // not yet full
    lines.record(r, 1500, {2});
    EXPECT_EQ(to.str(), one + gone + one);  // full: written at once
    // After the write, gathering starts again from nothing, so this single line is below the limit
    // and needs flush() to appear.
    lines.record(r, 1500, {2});
    lines.flush();
    EXPECT_EQ(to.str(), one + gone + one + one);
    // This line is left unflushed on purpose: the end of the block destroys the ResultLines, which
    // must write it while the stream, declared outside, still exists.
    lines.discarded(3, 1500, {});
  }
  EXPECT_EQ(to.str(), one + gone + one + one + gone);  // the rest at the end
}

// `at` to the byte at its edges: whole seconds written as integers, however
// large; the fractions of the arrival times a result can hold (0.001 s up to
// 2^31 s, never negative zero, as a time is whole milliseconds); and times
// beyond them, up to where two last digits are equally near. The texts are
// those the results have always held.
TEST(RecordJson, HandBackTimesAreWrittenToTheByte) {
  const struct {
    std::int64_t millis;
    const char* text;
  } kCases[] = {
      {0, "0"},
      {1000, "1"},
      {1767225600000, "1767225600"},
      {4102444800000, "4102444800"},
      {9223372036854775000, "9223372036854775"},
      {1, "0.001"},
      {10, "0.01"},
      {100, "0.1"},
      {250, "0.25"},
      {999, "0.999"},
      {1500, "1.5"},
      {1767225600500, "1767225600.5"},
      {1767225600001, "1767225600.001"},
      {1767225630388, "1767225630.388"},
      {2147483647001, "2147483647.001"},
      {2147483647999, "2147483647.999"},
      {4102444800123, "4102444800.123"},
      {123456789012345, "123456789012.345"},
      {4503599627370495, "4503599627370.495"},
      {4503599627370497, "4503599627370.497"},
      {8993592351153437, "8993592351153.437"},  // halfway between .437 and .438
      {-1, "-0.001"},
      {-1500, "-1.5"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(discardedLine(7, c.millis, {}),
              std::string("{\"csn\":7,\"discarded\":true,\"at\":") + c.text + ",\"rules\":[]}")
        << c.millis << " ms";
  }
}

}  // namespace
