// The replay's threads through the fmcorr binary, on generated alarms: the
// same results and summary on one thread as on three, standard input kept in
// a temporary file and checked whole before anything is written, the forest
// printed the same while trees no summary shows are dropped, and a failure
// on any thread ending the run with its message instead of a hang.
#include <fstream>
#include <regex>
#include <vector>

#include "ReplayFixture.h"

namespace {

class ReplayPipeline : public ReplayFixture {
 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    // About 10,000 alarms (2.6 MB, several blocks of the check on one thread), 200 rules.
    ASSERT_EQ(run(gen + " alarms --nes 10 --seconds 1200 --rate 10 --seed 5 >gen.jsonl"), 0) << printed();
    ASSERT_EQ(run(gen + " rules --rules 200 --seed 5 >gen.xml"), 0) << printed();
  }
  // `fmcorr replay` of the generated alarms and rules with `arguments`.
  int replayGenerated(const std::string& arguments) const {
    return run(fmcorr + " replay --rules gen.xml --config '" + FMC_EXAMPLES_DIR +
               "/config' --db sqlite::memory: " + arguments);
  }
  // The summary without its one line that differs from run to run.
  std::string summary() const {
    return std::regex_replace(printed(), std::regex("alarms per second .*\n"), "");
  }
  long lines(const std::string& name) const {
    std::ifstream in(work_ / name);
    long count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }

  const std::string gen = std::string("'") + FMC_FMCORR_GEN + "'";
};

TEST_F(ReplayPipeline, OneThreadGivesTheSameResultsAndSummaryAsThree) {
  ASSERT_EQ(replayGenerated("--alarms gen.jsonl --out three.jsonl --stage-times"), 0) << printed();
  const std::string three = summary();
  ASSERT_EQ(replayGenerated("--alarms gen.jsonl --out one.jsonl --threads 1 --stage-times"), 0) << printed();
  EXPECT_GT(lines("one.jsonl"), 10000);
  EXPECT_TRUE(read("one.jsonl") == read("three.jsonl")) << "the results differ";
  // The stage table follows the summary, naming each stage's thread.
  for (const char* row : {"\nread ", "\ncorrelate ", "\nsettle ", "\nstore ", "\nwrite ", "\nwall "}) {
    EXPECT_NE(three.find(row), std::string::npos) << row << "\n" << three;
  }
  EXPECT_NE(three.find("  reader\n"), std::string::npos) << three;
  // Then the batches' latency and the busiest second, in the same shape
  // (the figures themselves vary from run to run).
  const std::regex latencyLines(
      "\nwall +[0-9.]+\nlatency +milliseconds +[1-9][0-9]* batches, product entry to records handed back\n"
      "p50 +[0-9]+\\.[0-9]{3}\np99 +[0-9]+\\.[0-9]{3}\nmax +[0-9]+\\.[0-9]{3}\n"
      "\\(records held for a rule's period come back later and are in no batch's figure\\)\n"
      "busiest +[0-9]+\\.[0-9]{3}  second [0-9]+: [1-9][0-9]* alarms in [1-9][0-9]* batches, first in to "
      "last out\n");
  EXPECT_TRUE(std::regex_search(three, latencyLines)) << three;
  EXPECT_TRUE(std::regex_search(summary(), latencyLines)) << summary();
  auto withoutTable = [](const std::string& text) {
    return text.substr(0, text.find("stage        seconds"));
  };
  EXPECT_EQ(withoutTable(summary()), withoutTable(three));
  EXPECT_NE(summary().find("  main\n"), std::string::npos) << summary();
  EXPECT_EQ(replayGenerated("--alarms gen.jsonl --threads 2"), 2);
  EXPECT_TRUE(printedHas("--threads")) << printed();
}

TEST_F(ReplayPipeline, StandardInputIsKeptInATemporaryFileAndCheckedWholeFirst) {
  ASSERT_EQ(replayGenerated("--alarms gen.jsonl --out file.jsonl --quiet"), 0) << printed();
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    ASSERT_EQ(replayGenerated(std::string("--alarms - --out piped.jsonl --quiet --threads ") + threads +
                              " <gen.jsonl"),
              0)
        << printed();
    EXPECT_TRUE(read("piped.jsonl") == read("file.jsonl")) << "the results differ";
  }
  // A bad line late in a pipe, past the blocks checked first: nothing is
  // correlated, the results file is never opened.
  const long last = lines("gen.jsonl");
  const struct {
    std::string tail;
    std::string message;
  } cases[] = {
      {"{\"csn\":999999,\"group\":1}\n", ":" + std::to_string(last + 1) + ": field 'alarm': missing"},
      {"{\"csn\":1,\"group\":1,\"alarm\":100,\"at\":2000000000}\n",
       ":" + std::to_string(last + 1) + ": field 'csn': 1 is already the CSN of line 1"},
  };
  for (const auto& c : cases) {
    write("late.jsonl", read("gen.jsonl") + c.tail);
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(c.message + ", --threads " + threads);
      std::filesystem::remove(work_ / "late-out.jsonl");
      EXPECT_EQ(replayGenerated(std::string("--alarms - --out late-out.jsonl --threads ") + threads +
                                " <late.jsonl"),
                2)
          << printed();
      EXPECT_TRUE(printedHas("standard input" + c.message)) << printed();
      EXPECT_FALSE(std::filesystem::exists(work_ / "late-out.jsonl"));
    }
  }
  // A pipe needs a temporary file.
  EXPECT_EQ(run("cat gen.jsonl | TMPDIR=/nonexistent " + fmcorr + " replay --rules gen.xml --config '" +
                FMC_EXAMPLES_DIR + "/config' --db sqlite::memory: --alarms - --out piped.jsonl"),
            1);
  EXPECT_TRUE(
      printedHas("fmcorr replay: standard input: cannot be kept in a temporary file in /nonexistent "
                 "(No such file or directory)"))
      << printed();
}

// The forest of --forest 3 is the first three trees of a forest with room for all.
TEST_F(ReplayPipeline, TheForestShownIsTheSameWhenTheOtherTreesAreDropped) {
  ASSERT_EQ(replayGenerated("--alarms gen.jsonl --out /dev/null --forest 100000"), 0) << printed();
  const std::string all = summary();
  const std::size_t legendEnd = all.find("[N masked] the alarms under a root)\n");
  ASSERT_NE(legendEnd, std::string::npos) << all;
  std::smatch header;
  ASSERT_TRUE(std::regex_search(all, header, std::regex("correlation forest \\((\\d+) roots")));
  const long roots = std::stol(header[1]);
  ASSERT_GT(roots, 100);
  // Each tree starts at a root line, indented by two.
  std::vector<std::size_t> starts;
  for (std::size_t at = all.find('\n', legendEnd) + 1; at < all.size(); at = all.find('\n', at) + 1) {
    if (all.compare(at, 6, "  csn ") == 0) starts.push_back(at);
  }
  ASSERT_EQ(static_cast<long>(starts.size()), roots);
  const std::string expected =
      all.substr(0, starts[3]) + "  ... " + std::to_string(roots - 3) + " more roots\n";

  ASSERT_EQ(replayGenerated("--alarms gen.jsonl --out /dev/null --forest 3"), 0) << printed();
  EXPECT_EQ(summary(), expected);

  // The smallest tree, long dropped from a forest of three, by --root.
  const std::string lastTree = all.substr(starts.back());
  std::smatch root;
  ASSERT_TRUE(std::regex_search(lastTree, root, std::regex("^  csn (\\d+) .*\\[(\\d+) masked\\]")));
  ASSERT_EQ(replayGenerated("--alarms gen.jsonl --out /dev/null --forest 3 --root " + root[1].str()), 0)
      << printed();
  const std::string one = summary();
  EXPECT_NE(one.find("correlation forest under csn " + root[1].str() + "\n"), std::string::npos) << one;
  EXPECT_NE(one.find(root[0].str() + "\n"), std::string::npos) << one;
  long masked = 0;
  for (std::size_t at = one.find("└"); at != std::string::npos; at = one.find("└", at + 1)) ++masked;
  EXPECT_EQ(masked, std::stol(root[2]) + 1) << one;  // the legend has one too
}

TEST_F(ReplayPipeline, AFailureOnAnyThreadEndsTheRunWithItsMessage) {
  ASSERT_EQ(replay("--alarms alarms.jsonl --db sqlite:store.db --quiet"), 0) << printed();
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    // The correlation thread fails at the first records handed back, while
    // the reader waits for room: both others end.
    EXPECT_EQ(
        run(fmcorr + " replay --rules gen.xml --config '" + FMC_EXAMPLES_DIR +
            "/config' --alarms gen.jsonl --out ro.jsonl --db 'sqlite:store.db?mode=ro' --threads " + threads),
        1)
        << printed();
    EXPECT_TRUE(printedHas("the current-alarm store could not be written: the database is read-only"))
        << printed();
    EXPECT_FALSE(printedHas("alarms read")) << printed();
    // The writer fails in the middle (the results are megabytes): the run ends there.
    EXPECT_EQ(replayGenerated(std::string("--alarms gen.jsonl --out /dev/full --threads ") + threads), 1)
        << printed();
    EXPECT_TRUE(printedHas("fmcorr replay: /dev/full: the results could not be written")) << printed();
    EXPECT_FALSE(printedHas("alarms read")) << printed();
  }
}

}  // namespace
