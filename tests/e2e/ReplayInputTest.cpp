// The input of a replay through the fmcorr binary: the alarms read once, from
// a file, standard input or a pipe; the files a replay names checked before
// any is opened, so that the results never overwrite the alarms; and every
// line's numbers and keys checked as the line holds them.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "ReplayFixture.h"
#include "common/AlarmCheck.h"
#include "common/AlarmFile.h"

namespace {

// Feeds hand-made alarm input to a replay and compares the exit status, the printed text and the
// files left behind: 0 for input that is taken, 2 for input that is refused. The binary's tests
// write their input into the scratch directory, run one shell command there, then look at
// printed.txt, which the next run overwrites, so a run's output has to be checked before another
// starts. Most go through a table whose rows share that directory, so a row finds the files
// earlier rows left. The last two tests start no process and call parseCsn and AlarmCheck
// directly.
class ReplayInput : public ReplayFixture {};

// The run from a named file sets the reference, and each piped run must give the same bytes. That
// would fail if opening or checking the input used up part of it, because a pipe cannot be
// rewound.
TEST_F(ReplayInput, AlarmsFromAPipeOrStandardInputAreReadOnceAndWhole) {
  ASSERT_EQ(replay("--alarms alarms.jsonl --out file.jsonl --db sqlite::memory:"), 0) << printed();
  const std::string fromFile = read("file.jsonl");
  ASSERT_FALSE(fromFile.empty());
  // Both spellings reach the same pipe, one as the option's own sign for standard input, the other
  // as a path that the system opens.
  for (const char* input : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(input);
    // The command is spelled out instead of using replay(), since the pipe has to come before the
    // binary's name. The shell reports the status of the last command in a pipeline, so the 0 is
    // that of fmcorr and not of cat.
    EXPECT_EQ(run("cat alarms.jsonl | " + fmcorr + " replay --rules rules.xml --config '" + FMC_EXAMPLES_DIR +
                  "/config' --db sqlite::memory: --out piped.jsonl --alarms " + input),
              0)
        << printed();
    EXPECT_TRUE(printedHas("alarms read          4")) << printed();
    EXPECT_EQ(read("piped.jsonl"), fromFile);
  }
  // A bad line read from a pipe still stops the run before anything is correlated.
  write("bad.jsonl", std::string(kAlarms) + "{\"csn\":5}\n");
  EXPECT_EQ(run("cat bad.jsonl | " + fmcorr + " replay --rules rules.xml --config '" + FMC_EXAMPLES_DIR +
                "/config' --db sqlite::memory: --out piped.jsonl --alarms -"),
            2);
  EXPECT_TRUE(printedHas("standard input:5: field 'group': missing")) << printed();
  // piped.jsonl still holds the results of the last good run, so finding them unchanged shows that
  // the refused run did not truncate the file.
  EXPECT_EQ(read("piped.jsonl"), fromFile);  // not even opened
}

// The rows reach one file by its own name, through a path with "..", a symbolic link, a hard link
// and a shell redirection. Comparing the names as text would catch only the first.
TEST_F(ReplayInput, ResultsOrTracesNamingTheAlarmFileAreRefusedAndTheAlarmsStay) {
  // The directory has to exist, or the system could not resolve sub/../alarms.jsonl at all.
  std::filesystem::create_directories(work_ / "sub");
  // A relative link target is resolved from the directory that holds the link, so this leads to
  // the alarms.jsonl beside it.
  std::filesystem::create_symlink("alarms.jsonl", work_ / "linked.jsonl");
  std::filesystem::create_hard_link(work_ / "alarms.jsonl", work_ / "hard.jsonl");
  // In the row that ends in a redirection, the --db option added later still reaches fmcorr,
  // because the shell allows a redirection anywhere among the arguments.
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--alarms alarms.jsonl --out alarms.jsonl", "--out alarms.jsonl is the alarm file alarms.jsonl"},
      {"--alarms alarms.jsonl --out sub/../alarms.jsonl", "is the alarm file"},
      {"--alarms alarms.jsonl --out linked.jsonl", "is the alarm file"},
      {"--alarms linked.jsonl --out hard.jsonl", "is the alarm file"},
      {"--alarms - --out alarms.jsonl <alarms.jsonl", "is the alarm file standard input"},
      {"--alarms alarms.jsonl --trace hard.jsonl", "--trace hard.jsonl is the alarm file"},
      {"--alarms alarms.jsonl --out results.jsonl --trace results.jsonl", "is the results file"},
  };
  write("results.jsonl", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(replay(std::string(c.arguments) + " --db sqlite::memory:"), 2) << printed();
    EXPECT_TRUE(printedHas(c.message)) << printed();
    // The hard link shares its content with alarms.jsonl, so a write through either name would
    // show here. The next rows also need the alarms intact.
    EXPECT_EQ(read("alarms.jsonl"), kAlarms);
  }
}

// Names are printed as they were given, relative to the scratch directory that run() changes into,
// so the expected messages hold no temporary path.
TEST_F(ReplayInput, FilesThatCannotBeUsedAreNamedAsBadInput) {
  std::filesystem::create_directories(work_ / "dir");
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--alarms missing.jsonl", "missing.jsonl: cannot be read (No such file or directory)"},
      {"--alarms dir", "dir: is a directory, not a file of alarms"},
      {"--alarms alarms.jsonl --out dir", "dir: is a directory, not a file for results"},
      {"--alarms alarms.jsonl --out nowhere/results.jsonl",
       "nowhere/results.jsonl: cannot be written (No such file or directory)"},
      {"--alarms alarms.jsonl --trace dir", "dir: is a directory, not a file for traces"},
      {"--alarms alarms.jsonl --trace nowhere/trace.log", "nowhere/trace.log: cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(replay(std::string(c.arguments) + " --db sqlite::memory:"), 2) << printed();
    EXPECT_TRUE(printedHas(c.message)) << printed();
    // The count of alarms belongs to a replay that went ahead, so its absence shows that the run
    // ended at the file check.
    EXPECT_FALSE(printedHas("alarms read")) << printed();
  }
  if (::geteuid() != 0) {  // root reads every file
    write("locked.jsonl", kAlarms);
    // The file can still be deleted in TearDown, since removing it takes write permission on the
    // directory and not on the file.
    std::filesystem::permissions(work_ / "locked.jsonl", std::filesystem::perms::none);
    EXPECT_EQ(replay("--alarms locked.jsonl --db sqlite::memory:"), 2);
    EXPECT_TRUE(printedHas("locked.jsonl: cannot be read (Permission denied)")) << printed();
  }
}

TEST_F(ReplayInput, EveryBadLineNamesItsFieldAndWhatIsAllowed) {
  const std::string good = "{\"csn\":1,\"group\":1,\"alarm\":100,\"occur_utc\":1767225600}\n";
  // Some numbers would pass if they were narrowed before the check: 4294967296 cut to 32 bits is
  // 0, and 300 cut to 8 bits is 44. Bytes are counted from 1 within the line, not within the file:
  // the text cut off after "group":1, is 19 bytes long, so its end is reported at byte 20,
  // although a whole good line stands before it.
  const struct {
    std::string lines;
    // Looked for as a part of the output, so a row may leave out the file name or the end of the
    // message.
    const char* message;
  } cases[] = {
      // Numbers as the JSON holds them: none wrapped into range.
      {"{\"csn\":18446744073709551615,\"group\":1,\"alarm\":1,\"occur_utc\":1767225600}",
       "alarms.jsonl:1: field 'csn': 18446744073709551615 is out of range (-2147483648..2147483647)"},
      {"{\"csn\":-2147483649,\"group\":1,\"alarm\":1,\"occur_utc\":1767225600}",
       "field 'csn': -2147483649 is out of range (-2147483648..2147483647)"},
      {"{\"csn\":1,\"group\":1,\"alarm\":1,\"at\":1e16}",
       "alarms.jsonl:1: field 'at': 1e+16 is out of range (0..2147483647) seconds since 1970"},
      {good + "{\"csn\":2,\"group\":1,\"alarm\":1,\"at\":-5}",
       "alarms.jsonl:2: field 'at': -5 is out of range"},
      {"{\"csn\":1,\"group\":1,\"alarm\":1,\"occur_utc\":4294967296}",
       "field 'occur_utc': 4294967296 is out of range (-2147483648..2147483647)"},
      {"{\"csn\":1,\"group\":1.5,\"alarm\":1,\"occur_utc\":1767225600}",
       "field 'group': 1.5 is not a whole number"},
      {"{\"csn\":1,\"group\":1,\"alarm\":1,\"level\":200,\"occur_utc\":1767225600}",
       "field 'level': 200 is out of range (0..127)"},
      {"{\"csn\":1,\"group\":1,\"alarm\":1,\"kind\":300,\"occur_utc\":1767225600}",
       "field 'kind': 300 is out of range (-128..127)"},
      // Typos.
      {"{\"csn\":1,\"group\":1,\"alarm\":1,\"ne_fnd\":\"NE=1\",\"occur_utc\":1767225600}",
       "alarms.jsonl:1: field 'ne_fnd': not an alarm field (did you mean 'ne_fdn'?)"},
      {"{\"csn\":1,\"group\":1,\"alarm\":1,\"severity\":2,\"occur_utc\":1767225600}",
       "field 'severity': not an alarm field (see the list in docs/fmcorr.md)"},
      {"{\"csn\":1,\"group\":1,\"alarm\":1,\"ne_fdn\":\"NE=1\",\"ne_fdn\":\"NE=2\",\"occur_utc\":1767225600}",
       "alarms.jsonl:1: field 'ne_fdn': given twice"},
      {good + "{\"csn\":2,\"group\":1,\"alarm\":100,\"occur_utc\":1767225600}\n" + good,
       "alarms.jsonl:3: field 'csn': 1 is already the CSN of line 1"},
      // The earlier of a duplicate CSN and a bad line is the one named.
      {good + good + "{\"csn\":3}", "alarms.jsonl:2: field 'csn': 1 is already the CSN of line 1"},
      {good + "{\"csn\":3}\n" + good, "alarms.jsonl:2: field 'group': missing"},
      {"{\"csn\":1,\"group\":1,\"alarm\":1}", "field 'occur_utc': missing (an alarm needs occur_utc or at)"},
      // Without `at` the alarm arrives when it occurred: in the range of `at`.
      {"{\"csn\":1,\"group\":1,\"alarm\":1,\"occur_utc\":-5}",
       "alarms.jsonl:1: field 'occur_utc': -5 is out of range (0..2147483647) seconds since 1970 for the "
       "arrival ('at' is absent)"},
      {good + "{\"csn\":2,\"group\":1,\"alarm\":1,\"occur_utc\":-2147483648}",
       "alarms.jsonl:2: field 'occur_utc': -2147483648 is out of range (0..2147483647)"},
      // Where a line stops being JSON, and why, its text escaped.
      {good + "{\"csn\":2,\"group\":1,",
       "alarms.jsonl:2: not JSON at byte 20: syntax error while parsing object key - unexpected end of "
       "input; "
       "expected string literal"},
      {"{\"csn\":1,\"ne_fdn\":\"\x1b]0;owned\x07\"}",
       "alarms.jsonl:1: not JSON at byte 20: syntax error while parsing value - invalid string: control "
       "character U+001B (ESC) must be escaped"},
      {"{\"csn\":1,\x1b[2J}",
       "alarms.jsonl:1: not JSON at byte 10: syntax error while parsing object key - "
       "invalid literal; last read: '1,<U+001B>'"},
      {"{\"csn\":1}\xff",
       "alarms.jsonl:1: not JSON at byte 10: syntax error while parsing value - invalid "
       "literal; last read: '1}\\xff'; expected end of input"},
      {"[1,2]", "alarms.jsonl:1: not a JSON object (an array)"},
      {"\"csn\"", "alarms.jsonl:1: not a JSON object (a text)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // Rows leave off the last newline, and it is added here for all of them.
    write("alarms.jsonl", c.lines + "\n");
    EXPECT_EQ(replay("--alarms alarms.jsonl --out results.jsonl --db sqlite::memory:"), 2) << printed();
    EXPECT_TRUE(printedHas(c.message)) << printed();
    // Bytes from the input that could drive a terminal, or are not valid UTF-8, must come out only
    // in their escaped spelling.
    EXPECT_FALSE(printedHas("\x1b") || printedHas("\xff")) << printed();
    // read() gives an empty string for a missing file as well, so this holds whether the results
    // were never created or created and left empty.
    EXPECT_EQ(read("results.jsonl"), "");
  }
  // Arrival alone gives the time; a whole number written as a float is whole.
  write("alarms.jsonl",
        "{\"csn\":1,\"group\":1,\"alarm\":100,\"at\":1767225600.5}\n"
        "{\"csn\":2.0,\"group\":1,\"alarm\":200,\"at\":1767225601,\"level\":3}\n");
  EXPECT_EQ(replay("--alarms alarms.jsonl --out results.jsonl --db sqlite::memory:"), 0) << printed();
  EXPECT_TRUE(printedHas("alarms read          2")) << printed();
}

TEST_F(ReplayInput, ALargeInputIsCheckedAsAWholeInFileOrder) {
  // About 10 MB, which is checked in stretches side by side: lines named by
  // their place in the file, the first problem of the file named.
  const long lines = 40000;
  // The 200 characters of filler bring a line to about 264 bytes, and 40000 of them to the 10 MB
  // the test is after.
  auto alarmLine = [](long csn, long at) {
    return "{\"csn\":" + std::to_string(csn) + ",\"group\":3,\"alarm\":999,\"at\":" + std::to_string(at) +
           ",\"append\":\"" + std::string(200, 'x') + "\"}\n";
  };
  // Lines count from 1, so 0 turns off the duplicate or the bad line. For the arrival times, lines
  // + 1 is a value no line reaches, which leaves them all equal.
  auto input = [&](long duplicateAt, long backwardsFrom, long badAt) {
    std::string text;
    for (long line = 1; line <= lines; ++line) {
      // Takes precedence over the other two settings, and the line it writes lacks its group.
      if (line == badAt) {
        text += "{\"csn\":" + std::to_string(line) + "}\n";
        continue;
      }
      const long csn = line == duplicateAt ? 5 : line;
      // Arrival drops by 3600 seconds at backwardsFrom and stays level afterwards, so exactly one
      // line goes backwards.
      text += alarmLine(csn, line >= backwardsFrom ? 1767225600 : 1767229200);
    }
    return text;
  };
  const struct {
    long duplicateAt, backwardsFrom, badAt;
    const char* message;
  } cases[] = {
      {30000, 35000, 0, "alarms.jsonl:30000: field 'csn': 5 is already the CSN of line 5"},
      {0, 39000, 0, "alarms.jsonl:39000: field 'at': arrival time goes backwards"},
      {0, 20001, 0, "alarms.jsonl:20001: field 'at': arrival time goes backwards"},
      {39500, 39000, 38000, "alarms.jsonl:38000: field 'group': missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    write("alarms.jsonl", input(c.duplicateAt, c.backwardsFrom, c.badAt));
    EXPECT_EQ(replay("--alarms alarms.jsonl --out /dev/null --db sqlite::memory:"), 2) << printed();
    EXPECT_TRUE(printedHas(c.message)) << printed();
  }
  write("alarms.jsonl", input(0, lines + 1, 0));
  EXPECT_EQ(replay("--alarms alarms.jsonl --out /dev/null --db sqlite::memory:"), 0) << printed();
  // The newline after the count keeps a longer number that starts with 40000 from matching.
  EXPECT_TRUE(printedHas("alarms read          40000\n")) << printed();
}

TEST_F(ReplayInput, ALineLongerThanAMebibyteIsRefusedWithItsLine) {
  const std::string good = "{\"csn\":1,\"group\":1,\"alarm\":100,\"occur_utc\":1767225600}\n";
  // Returns a line of exactly the given size without its newline: the 2 taken off are the closing
  // quote and brace. The size must be at least that of the head plus 2, or the unsigned
  // subtraction would wrap.
  auto alarmOfSize = [](long csn, std::size_t bytes) {
    const std::string head =
        "{\"csn\":" + std::to_string(csn) + ",\"group\":1,\"alarm\":1,\"at\":1767225600,\"append\":\"";
    return head + std::string(bytes - head.size() - 2, 'x') + "\"}";
  };
  const std::size_t mebibyte = 1 << 20;
  // At the limit a line is read; one byte more is refused, whole or cut off
  // by the end of a block or of the input.
  write("alarms.jsonl", good + alarmOfSize(2, mebibyte) + "\n");
  // The newline is not part of the limit, as the line holds 1048576 bytes before it.
  EXPECT_EQ(replay("--alarms alarms.jsonl --out /dev/null --db sqlite::memory:"), 0) << printed();
  EXPECT_TRUE(printedHas("alarms read          2")) << printed();
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {good + "\n" + alarmOfSize(2, mebibyte + 1) + "\n" + good,
       "alarms.jsonl:3: longer than 1048576 bytes (1 MiB), the most a line may hold"},
      {good + alarmOfSize(2, mebibyte + 1), "alarms.jsonl:2: longer than 1048576 bytes"},
      {good + alarmOfSize(2, 40 * mebibyte) + "\n", "alarms.jsonl:2: longer than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    // Written exactly as the row has it, because one row tests a long line that ends with the
    // input and has no newline.
    write("alarms.jsonl", c.text);
    EXPECT_EQ(replay("--alarms alarms.jsonl --out /dev/null --db sqlite::memory:"), 2) << printed();
    EXPECT_TRUE(printedHas(c.message)) << printed();
    EXPECT_EQ(run("cat alarms.jsonl | " + fmcorr + " replay --rules rules.xml --config '" + FMC_EXAMPLES_DIR +
                  "/config' --db sqlite::memory: --out /dev/null --alarms -"),
              2);
    // Skips the 12 characters of "alarms.jsonl", so ":3: longer than" follows "standard input"
    // instead. Every message in the table has to begin with that file name.
    EXPECT_TRUE(printedHas(std::string("standard input") + (c.message + 12))) << printed();
  }
}

TEST_F(ReplayInput, StandardInputClosedIsAnError) {
  // The shell closes descriptor 0 before fmcorr starts, which is a different case from an input
  // that is open but empty.
  EXPECT_EQ(replay("--alarms - --out results.jsonl --db sqlite::memory: <&-"), 2) << printed();
  EXPECT_TRUE(printedHas("standard input: cannot be read (it is closed)")) << printed();
  EXPECT_FALSE(printedHas("alarms read")) << printed();
}

// The refused spellings include some that C's own conversions accept, such as 0x10, 010, +5 and a
// leading space, while 2e0 and 2.0 pass because their value is whole.
TEST(AlarmCsn, IsReadAsTheAlarmFileReadsIt) {
  const struct {
    const char* text;
    bool good;
    // Compared only in rows that are good; the 0 in the others is a filler.
    std::int32_t csn;
  } cases[] = {
      {"7", true, 7},
      {"-1", true, -1},
      {"2e0", true, 2},
      {"2.0", true, 2},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"0x10", false, 0},
      {"010", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"2.5", false, 0},
      {"", false, 0},
      {"x", false, 0},
      {"\"5\"", false, 0},
      {"1e10", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t csn = 0;
    std::string problem;
    EXPECT_EQ(fmcorr::parseCsn(c.text, csn, problem), c.good) << problem;
    if (c.good) {
      EXPECT_EQ(csn, c.csn);
    } else {
      // A refusal must come with a reason that can be shown to the user.
      EXPECT_FALSE(problem.empty());
    }
  }
  std::int32_t csn = 0;
  std::string problem;
  // A number that reads well but does not fit gets the range, while text that is no decimal number
  // is quoted back. The returned value is left aside, as the table has covered it.
  fmcorr::parseCsn("2147483648", csn, problem);
  EXPECT_EQ(problem, "2147483648 is out of range (-2147483648..2147483647)");
  fmcorr::parseCsn("0x10", csn, problem);
  EXPECT_EQ(problem, "'0x10' is not a decimal whole number");
}

// What is checked across lines carries from block to block: lines counted
// from the input's start, arrival order and CSNs over every block, and a CSN
// of an earlier block named with the line the caller finds for it.
TEST(AlarmCheck, CarriesFromBlockToBlock) {
  // Each call gives one whole line with its newline, so the blocks below split only between lines.
  auto alarm = [](int csn, int at) {
    return "{\"csn\":" + std::to_string(csn) + ",\"group\":1,\"alarm\":1,\"at\":" + std::to_string(at) +
           "}\n";
  };
  const struct {
    const char* what;
    std::vector<std::string> blocks;
    long badLine;
    std::string problem;
    std::int32_t askedFor;  // the CSN whose earlier line the caller is asked for
  } cases[] = {
      {"good", {alarm(1, 10) + alarm(2, 10), "\n" + alarm(3, 11)}, 0, "", 0},
      {"a CSN of an earlier block",
       {alarm(1, 10) + alarm(2, 10), "\n" + alarm(2, 11)},
       4,
       "field 'csn': 2 is already the CSN of line 2",
       2},
      {"a CSN twice in one block",
       {alarm(1, 10), alarm(3, 11) + alarm(3, 12)},
       3,
       "field 'csn': 3 is already the CSN of line 2",
       0},
      {"an arrival before the last block's",
       {alarm(1, 10) + alarm(2, 12), alarm(3, 11)},
       3,
       "field 'at': arrival time goes backwards: 1970-01-01T00:00:11Z, after line 2 arrived at "
       "1970-01-01T00:00:12Z",
       0},
      {"a repeated CSN before a bad line",
       {alarm(1, 10), alarm(2, 11) + alarm(2, 12) + "{\"csn\":4}\n"},
       3,
       "field 'csn': 2 is already the CSN of line 2",
       0},
      {"a bad line before a repeated CSN",
       {alarm(1, 10), alarm(2, 11) + "{\"csn\":4}\n" + alarm(1, 12)},
       3,
       "field 'group': missing",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No row uses 0 as a CSN, so 0 still standing at the end means that the caller was never
    // asked.
    std::int32_t askedFor = 0;
    // Stands in for a caller that can look up earlier lines. It answers 2 every time, which is the
    // true line in the one row that asks.
    fmcorr::AlarmCheck check(1, [&askedFor](std::int32_t csn) {
      askedFor = csn;
      return 2L;
    });
    long badLine = 0;
    std::string problem;
    bool good = true;
    // One AlarmCheck sees the blocks in order, since its line count and last arrival build on the
    // blocks before. The loop stops at the first refusal, so the line and problem compared below
    // are those of that block.
    for (const std::string& block : c.blocks) {
      good = check.checkBlock(block, badLine, problem);
      if (!good) break;
    }
    EXPECT_EQ(good, c.badLine == 0);
    EXPECT_EQ(badLine, c.badLine);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(askedFor, c.askedFor);
    // The good row has three alarms on four lines: an empty line counts as a line but not as an
    // alarm.
    if (good) {
      EXPECT_EQ(check.alarms(), 3);
      EXPECT_EQ(check.lines(), 4);
    }
  }
}

}  // namespace
