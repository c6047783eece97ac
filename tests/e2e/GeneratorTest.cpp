// The generator of synthetic alarms and rules: it makes the bundled example
// exactly, its rules all load, and its streams replay as fmcorr reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives a test its own scratch directory and a way to run shell commands in it. A test writes
// input files there or lets the generator make them, calls run(), then looks at the exit status,
// at printed() and at the files the command left. Commands and read() share the directory, so a
// bare name such as alarms.jsonl means the same file to both. printed() holds the output of the
// latest run() alone, so it must be checked before the next one.
class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and the process id together keep tests apart when several run at once in
    // processes of their own.
    work_ = fs::path(::testing::TempDir()) /
            ("fmcorr-gen-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(::getpid()));
    // Process ids are reused: a directory left by a run that ended before TearDown would otherwise
    // bring its old files into this one.
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  // Runs a shell command in the scratch directory; its exit status, output in printed().
  int run(const std::string& command) {
    // The parentheses make the redirection cover a whole pipeline or && list, not just its last
    // command. A redirection inside the command still wins for its own part: with "> alarms.jsonl"
    // the alarms go to that file and only standard error reaches printed.txt.
    const std::string shell = "cd '" + work_.string() + "' && (" + command + ") >printed.txt 2>&1";
    const int raw = std::system(shell.c_str());
    // std::system returns a wait status, not an exit status, so it has to be unpacked. When the
    // shell did not exit normally the result is -1, which matches neither the 0 nor the 2 the
    // tests expect.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string read(const fs::path& path) const {
    // Relative names are taken from the scratch directory; absolute ones serve for the bundled
    // examples. A file that cannot be opened reads as an empty string, without an error of its
    // own.
    std::ifstream in(path.is_absolute() ? path : work_ / path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string printed() const { return read("printed.txt"); }

  // The single quotes keep a path with spaces one word for the shell. The two programs start
  // without a space and so can open a command, while config brings its leading space and is
  // appended straight after other arguments.
  const std::string gen = std::string("'") + FMC_FMCORR_GEN + "'";
  const std::string fmcorr = std::string("'") + FMC_FMCORR + "'";
  const std::string config = std::string(" --config '") + FMC_EXAMPLES_DIR + "/config'";
  fs::path work_;
};

}  // namespace

TEST_F(Generator, MakesTheBundledExampleExactly) {
  // The stream depends on these arguments, so they, the README's command and the bundled file have
  // to change together.
  ASSERT_EQ(run(gen + " alarms --nes 20 --seconds 3600 --rate 1 --seed 2026 > alarms.jsonl"), 0) << printed();
  // Comparing inside EXPECT_TRUE keeps a failure from printing both whole files, which EXPECT_EQ
  // would do.
  EXPECT_TRUE(read("alarms.jsonl") == read(fs::path(FMC_EXAMPLES_DIR) / "network" / "alarms.jsonl"))
      << "examples/network/alarms.jsonl is no longer what its README's command makes";
}

TEST_F(Generator, ThousandGeneratedRulesAllLoad) {
  ASSERT_EQ(run(gen + " rules --rules 1000 --seed 7 > rules.xml"), 0) << printed();
  EXPECT_EQ(run(fmcorr + " check rules.xml" + config), 0) << printed();
  // The generator switches some rules off; those are read and checked, not loaded.
  EXPECT_NE(printed().find("rules.xml: 1000 rules, 58 disabled"), std::string::npos) << printed();
  // 1000 rules read less the 58 disabled leaves 942. Both figures belong to seed 7: a change in
  // how the generator draws its rules can move them, and they must still add up to 1000.
  EXPECT_NE(printed().find("942 rules load, 0 problems"), std::string::npos) << printed();
}

// An XML comment may not hold "--": the generator's own comment must not
// either, for the file to be well-formed to any XML reader.
TEST_F(Generator, RuleFileCommentsHoldNoDoubleHyphen) {
  ASSERT_EQ(run(gen + " rules --rules 3 --seed 9 > rules.xml"), 0) << printed();
  const std::string text = read("rules.xml");
  std::size_t comments = 0;
  // The search goes on right behind the opening mark, not behind the closing one, so a second
  // "<!--" inside a comment would be looked at as well.
  for (std::size_t open = text.find("<!--"); open != std::string::npos; open = text.find("<!--", open + 4)) {
    const std::size_t close = text.find("-->", open + 4);
    ASSERT_NE(close, std::string::npos) << text;
    // The 4 is the length of "<!--". In "<!-- a -->" the opening is at 0 and the closing at 7, so
    // the body is the 3 characters from position 4.
    const std::string body = text.substr(open + 4, close - open - 4);
    EXPECT_EQ(body.find("--"), std::string::npos) << body;
    // A body ending in a hyphen would close as "--->", which XML forbids too. The search for "--"
    // misses that case, since the body itself then holds just one hyphen at its end.
    EXPECT_NE(body.back(), '-') << body;
    ++comments;
  }
  // Without this count the loop would also pass on a file with no comment in it.
  EXPECT_EQ(comments, 1u) << text;
  EXPECT_NE(text.find("rules 3, seed 9"), std::string::npos) << text;
}

TEST_F(Generator, StreamsReplayAndEveryAlarmIsAccountedFor) {
  ASSERT_EQ(run(gen + " alarms --nes 5 --seconds 600 --rate 20 --seed 3 > alarms.jsonl"), 0) << printed();
  ASSERT_EQ(run(gen + " rules --rules 50 --seed 3 > rules.xml"), 0) << printed();
  std::size_t lines = 0;
  std::istringstream alarms(read("alarms.jsonl"));
  for (std::string line; std::getline(alarms, line);) ++lines;
  // A floor, not an exact count: it makes sure the replay below has a stream of real size to
  // account for.
  ASSERT_GT(lines, 5000u);
  // The database is in memory, so the replay starts from an empty one and leaves none behind.
  ASSERT_EQ(run(fmcorr +
                " replay --rules rules.xml --alarms alarms.jsonl --out results.jsonl --db sqlite::memory:" +
                config + " --engines 3"),
            0)
      << printed();
  EXPECT_NE(printed().find("alarms read          " + std::to_string(lines)), std::string::npos) << printed();
  // One line at least per alarm: handed back (once or more) or discarded.
  std::size_t results = 0;
  std::istringstream out(read("results.jsonl"));
  for (std::string line; std::getline(out, line);) ++results;
  EXPECT_GE(results, lines);
}

// A burst adds exactly its alarms, all arriving in its second, and leaves
// the incidents as they were: the stream stays in arrival order, CSNs from 1.
TEST_F(Generator, BurstAddsItsAlarmsInItsSecondAndNothingElse) {
  // Both streams come from the same arguments and seed, so the burst is the only thing that can
  // make them differ.
  const std::string stream = gen + " alarms --nes 7 --seconds 120 --rate 5 --seed 4";
  ASSERT_EQ(run(stream + " > plain.jsonl"), 0) << printed();
  ASSERT_EQ(run(stream + " --burst 60:1000 > burst.jsonl"), 0) << printed();
  // 1767225600 is the generator's default start, which the help test also looks for; the burst is
  // asked for at second 60 after it.
  const long long burstSecond = 1767225600 + 60;
  struct Line {
    long long atMillis;
    std::string text;  // without its CSN
  };
  // Splits a stream into arrival times and texts, checking on the way that each line opens with
  // its own number as CSN. The CSN is cut off because the burst shifts the numbers of the lines
  // after it: with it, unchanged incidents would look different.
  auto linesOf = [&](const std::string& name) {
    std::vector<Line> lines;
    std::istringstream in(read(name));
    long csn = 0;
    for (std::string line; std::getline(in, line);) {
      const std::string csnField = "{\"csn\":" + std::to_string(++csn) + ",";
      EXPECT_EQ(line.rfind(csnField, 0), 0u) << name << ": " << line;
      // Searching from the end finds the last "at" field of the line; the 6 below is the length of
      // the text searched for, so the number starts right behind it.
      const std::size_t at = line.rfind(",\"at\":");
      const double seconds = std::stod(line.substr(at + 6));
      // Rounded, not truncated: a decimal fraction is seldom exact in a double, and a time a hair
      // below its millisecond would otherwise lose one.
      lines.push_back({std::llround(seconds * 1000), line.substr(csnField.size())});
    }
    return lines;
  };
  const std::vector<Line> plain = linesOf("plain.jsonl"), burst = linesOf("burst.jsonl");
  ASSERT_EQ(burst.size(), plain.size() + 1000);
  // Integer division drops the milliseconds: 1767225660250 / 1000 is 1767225660, the burst's
  // second.
  auto inBurstSecond = [&](const Line& line) { return line.atMillis / 1000 == burstSecond; };
  std::vector<std::string> plainRest, burstRest;
  long plainInSecond = 0, burstInSecond = 0, storm = 0;
  for (const Line& line : plain) {
    plainInSecond += inBurstSecond(line);
    plainRest.push_back(line.text);
  }
  for (std::size_t i = 0; i < burst.size(); ++i) {
    if (i > 0) {
      // Equal times are allowed, as a thousand alarms within one second must share some
      // milliseconds.
      EXPECT_LE(burst[i - 1].atMillis, burst[i].atMillis) << burst[i].text;
    }
    // Counts the storm and the ordinary incidents of that second alike, which is why the plain
    // stream's own count is added in the check after the loop.
    burstInSecond += inBurstSecond(burst[i]);
    // The storm's faults have serial numbers of their own, from 1500000000.
    if (burst[i].text.find("\"dev_csn\":1500000") != std::string::npos) {
      ++storm;
      EXPECT_TRUE(inBurstSecond(burst[i])) << burst[i].text;
    } else {
      burstRest.push_back(burst[i].text);
    }
  }
  EXPECT_EQ(storm, 1000);
  EXPECT_EQ(burstInSecond, plainInSecond + 1000);
  // Compares content and order at once: with the storm taken out, the remaining lines must be the
  // plain stream line by line.
  EXPECT_TRUE(burstRest == plainRest) << "the incidents changed with the burst";
}

TEST_F(Generator, RefusesBadArguments) {
  // Seconds count from 0, so with --seconds 10 the last one a burst may name is 9 and 10 is the
  // first refused. The start 2147397240 plus 10 seconds is still below the 32-bit limit of
  // 2147483647, yet it must be refused: the range has to hold beyond the stream's last second.
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {" alarms --nes 0 --seconds 10 --rate 1", "--nes: Value 0 not in range 1 to 1000000"},
      {" alarms --nes 1 --seconds 10 --rate inf", "--rate: must be a number above 0"},
      {" alarms --nes 1 --seconds 10 --rate 1 --start 2147397240", "leave the 32-bit time range"},
      {" alarms --nes 1 --seconds 10 --rate 1 --burst 10:5", "--burst: second 10 is not within --seconds 10"},
      {" alarms --nes 1 --seconds 10 --rate 1 --burst 3", "--burst: must be SECOND:COUNT"},
      {" alarms --nes 1 --seconds 10 --rate 1 --burst 3:0", "--burst: must be SECOND:COUNT"},
      {" alarms --nes 1 --seconds 10 --rate 1 --burst -1:5", "--burst"},
      {" rules --rules", "--rules"},
      {" rules --rules 5 --seed", "--seed"},
      {" sideways", "unknown command 'sideways'"},
  };
  for (const auto& c : cases) {
    // Exit status 2 marks refused arguments here, and the message is searched for as a part of the
    // output, so text around it may change.
    EXPECT_EQ(run(gen + c.arguments), 2) << c.arguments << "\n" << printed();
    EXPECT_NE(printed().find(c.message), std::string::npos) << c.arguments << "\n" << printed();
  }
}

TEST_F(Generator, HelpShowsEveryOptionWithItsDefaultAndVersion) {
  ASSERT_EQ(run(gen + " alarms --help"), 0) << printed();
  for (const char* text : {"--nes N", "--seconds S", "--rate R", "--seed X=1", "=1767225600",
                           "--burst SECOND:COUNT", "--network FILE", "Example:"}) {
    EXPECT_NE(printed().find(text), std::string::npos) << text << "\n" << printed();
  }
  ASSERT_EQ(run(gen + " rules --help"), 0) << printed();
  EXPECT_NE(printed().find("--rules K"), std::string::npos) << printed();
  ASSERT_EQ(run(gen + " --version"), 0) << printed();
  // rfind from position 0 is a prefix test: the output must open with the program's name.
  EXPECT_EQ(printed().rfind("fmcorr_gen ", 0), 0u) << printed();
}

// Alarms of a network a description file gives: the lines of a stream as
// JSON, and a small network to make them from.
namespace {

// One JSON value a line. The parser throws on a malformed or empty line, which fails the calling
// test at that point.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Three NEs of two boards of three ports; a root on an NE followed 2 to 5 s
// later by a consequence on each of its boards, and on half its ports.
const char* const kSmallNetwork = R"(network:
  ne_type: 7
  nes: 3
  boards_per_ne: 2
  ports_per_board: 3
  board_fdn: "ME=${ne}/Shelf=${board}"
  port_fdn: "ME=${ne}/Shelf=${board}/Port=${port}"
  ne_fdn: "ME=${ne}"
kinds:
  mains_lost: {group: 4, alarm: 40, level: 1, on: ne, append: "site \"${ne}\""}
  shelf_down: {group: 4, alarm: 41, level: 2, on: board, append: "after ${root_ne}"}
  port_dark:  {group: 4, alarm: 42, level: 3, on: port}
  chatter:    {group: 5, alarm: 50, level: 4, on: port, per_hour: 360, cleared: 1, clear_after: 5, clear_within: 9}
patterns:
  - name: mains
    root: mains_lost
    per_hour: 120
    consequences:
      - {kind: shelf_down, on: boards, probability: 1, after: 2, within: 5}
      - {kind: port_dark, on: ports, probability: 0.5, after: 2, within: 5}
bursts:
  - {second: 600, pattern: mains, count: 4}
)";

}  // namespace

TEST_F(Generator, NetworkDescriptionErrorsNameFileLineAndField) {
  const std::string network = "network: {nes: 2, boards_per_ne: 2}\n";
  const std::string kind = "kinds:\n  a: {group: 1, alarm: 2, level: 3, on: ne}\n";
  // Positions are line and column from 1. An unknown key is reported at the key (levle, column
  // 27), a bad value at the value (300, column 34), a missing key at the brace of its map (column
  // 6). Limits can depend on other fields: within starts at after, here 3, and a burst's second
  // ends at 9 because of --seconds 10. The last case multiplies out: 100 boards of 100 ports are
  // 10000 consequences, with the root 10001 alarms, times 1000 roots 10001000.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "net.yaml:1:1: the file: is empty"},
      {"network: {nes: 2\n", "net.yaml:2:1: not YAML"},
      {"network: {nes: 2}\nkind:\n", "net.yaml:2:1: kind: not a key here (network, kinds, patterns, bursts)"},
      {network + "kinds:\n  a: {group: 1, alarm: 2, levle: 3, on: ne}\n",
       "net.yaml:3:27: kinds.a.levle: not a key here"},
      {network + "kinds:\n  a: {group: 1, alarm: 2, level: 300, on: ne}\n",
       "net.yaml:3:34: kinds.a.level: must be a whole number from 0 to 127"},
      {network + "kinds:\n  a: {group: 1, level: 3, on: ne}\n", "net.yaml:3:6: kinds.a: needs the key alarm"},
      {network + "kinds:\n  a: {group: 1, alarm: 2, level: 3, on: shelf}\n",
       "net.yaml:3:41: kinds.a.on: must be ne, board or port"},
      {network + "kinds:\n  a: {group: 1, alarm: 2, level: 3, on: port}\n",
       "net.yaml:3:41: kinds.a.on: the network has no ports (ports_per_board)"},
      {network + "kinds:\n  a: {group: 1, alarm: 2, level: 3, on: board, board: 3}\n",
       "net.yaml:3:55: kinds.a.board: must be a whole number from 1 to 2"},
      {network + "kinds:\n  a: {group: 1, alarm: 2, level: 3, on: ne, append: \"x=${board}\"}\n",
       "net.yaml:3:53: kinds.a.append: ${board} is not a variable here (${ne}, ${root_ne}, ${next_ne})"},
      {network + "kinds:\n  a: {group: 1, alarm: 2, level: 3, on: ne, per_hour: -1}\n",
       "net.yaml:3:55: kinds.a.per_hour: must be a number from 0 to 3.6e9"},
      {"network: {nes: 2, board_fdn: \"Board=${board}\"}\n" + kind,
       "net.yaml:1:30: network.board_fdn: must name ${ne}, for each object a name of its own"},
      {network + kind + "patterns:\n  - {name: p, root: b, consequences: [{kind: a, on: root, within: 2}]}\n",
       "net.yaml:5:21: patterns[0].root: no kind is named 'b' under kinds"},
      {network + kind +
           "patterns:\n  - {name: p, root: a, consequences: [{kind: a, on: ports, within: 2}]}\n",
       "net.yaml:5:53: patterns[0].consequences[0].on: kind a is not on port"},
      {network + kind +
           "patterns:\n  - {name: p, root: a, consequences: [{kind: a, on: root, after: 3, within: 2}]}\n",
       "net.yaml:5:77: patterns[0].consequences[0].within: must be a whole number from 3 to 86400"},
      {network + kind +
           "patterns:\n  - {name: p, root: a, consequences: [{kind: a, on: root, within: 2, chance: 1}]}\n",
       "net.yaml:5:70: patterns[0].consequences[0].chance: not a key here (kind, on, probability, after, "
       "within)"},
      {network + kind + "bursts:\n  - {second: 10, count: 5, kind: a}\n",
       "net.yaml:5:14: bursts[0].second: must be a whole number from 0 to 9"},
      {network + kind + "bursts:\n  - {second: 1, count: 5}\n",
       "net.yaml:5:5: bursts[0]: needs one of kind and pattern"},
      {network + kind + "kinds:\n", "net.yaml:4:1: kinds: given twice"},
      {network + "kinds:\n  a: {group: 1, alarm: 2, level: 3, on: ne, append: \"x\\ty\"}\n",
       "net.yaml:3:53: kinds.a.append: holds a control character (byte 2)"},
      {"network: {nes: 2, boards_per_ne: 100, ports_per_board: 1001}\n" + kind +
           "patterns:\n  - {name: p, root: a, consequences: [{kind: a, on: root, within: 2}]}\n",
       "net.yaml:1:56: network.ports_per_board: more than 100000 ports an NE"},
      {std::string("network: {nes: 2, boards_per_ne: 100, ports_per_board: 100}\n") +
           "kinds:\n  a: {group: 1, alarm: 2, level: 3, on: ne}\n  b: {group: 1, alarm: 3, level: 3, on: "
           "port}\n" +
           "patterns:\n  - {name: p, root: a, consequences: [{kind: b, on: ports, within: 2}]}\n" +
           "bursts:\n  - {second: 1, count: 1000, pattern: p}\n",
       "net.yaml:8:24: bursts[0].count: the pattern makes up to 10001000 alarms for this count"},
  };
  for (const auto& c : cases) {
    {
      // The inner block closes the file, and so flushes it, before the generator opens it.
      std::ofstream file(work_ / "net.yaml");
      file << c.text;
    }
    EXPECT_EQ(run(gen + " alarms --network net.yaml --seconds 10 > alarms.jsonl"), 2) << c.text << printed();
    // The program's prefix is joined directly to the message, so the match also pins the file name
    // as the caller gave it.
    EXPECT_NE(printed().find("fmcorr_gen alarms: " + std::string(c.message)), std::string::npos)
        << c.text << "\n"
        << printed();
  }
  EXPECT_EQ(run(gen + " alarms --network missing.yaml --seconds 10"), 2);
  EXPECT_NE(printed().find("missing.yaml: cannot be read: No such file or directory"), std::string::npos)
      << printed();
  // net.yaml still holds the last case, a faulty description, yet the message wanted is the one
  // about the options that exclude each other.
  EXPECT_EQ(run(gen + " alarms --network net.yaml --nes 3 --seconds 10"), 2);
  EXPECT_NE(printed().find("--network excludes --nes"), std::string::npos) << printed();
  // Appending to the description would write into what is read.
  EXPECT_EQ(run("cp '" + std::string(FMC_EXAMPLES_DIR) + "/network/network.yaml' net.yaml && " + gen +
                " alarms --network net.yaml --seconds 10 >> net.yaml"),
            2);
  // The shell opens net.yaml for appending before the generator starts, so the generator has to
  // notice by itself that its output is its input. The message can be read here because it goes to
  // standard error.
  EXPECT_NE(printed().find("standard output is the network description net.yaml"), std::string::npos)
      << printed();
  // Works on a copy of the example, which must come out unchanged: the refusal has to come before
  // anything is written.
  EXPECT_TRUE(read("net.yaml") == read(fs::path(FMC_EXAMPLES_DIR) / "network" / "network.yaml"));
}

TEST_F(Generator, NetworkStreamIsTheSameForTheSameSeed) {
  {
    std::ofstream file(work_ / "net.yaml");
    file << kSmallNetwork;
  }
  const std::string stream = gen + " alarms --network net.yaml --seconds 1200";
  // Joined by &&, the three runs give one status that is 0 only if all of them succeed.
  ASSERT_EQ(run(stream + " --seed 5 > a.jsonl && " + stream + " --seed 5 > b.jsonl && " + stream +
                " --seed 6 > c.jsonl"),
            0)
      << printed();
  // Two empty files would compare equal as well, so equality alone would prove little.
  EXPECT_FALSE(read("a.jsonl").empty());
  EXPECT_TRUE(read("a.jsonl") == read("b.jsonl"));
  // Guards against a generator that ignores its seed, which would pass the comparison above.
  EXPECT_FALSE(read("a.jsonl") == read("c.jsonl"));
}

// Every root has its consequences in the pattern's window, on its own
// objects, named by the description's templates; the stream is in arrival
// order with CSNs from 1 and replays.
TEST_F(Generator, PatternMakesItsRootsAndTheirConsequencesInTheWindow) {
  {
    std::ofstream file(work_ / "net.yaml");
    file << kSmallNetwork;
  }
  ASSERT_EQ(run(gen + " alarms --network net.yaml --seconds 1200 --seed 3 > alarms.jsonl"), 0) << printed();
  const std::vector<nlohmann::json> lines = jsonLines(read("alarms.jsonl"));
  const long long end = 1767225600 + 1200;
  // One root alarm and how many of its consequences the loop has met so far; the totals are judged
  // after the loop, once the whole stream has been read.
  struct Root {
    std::string ne;
    long long occur;
    long long devCsn;
    int boards = 0, ports = 0;
  };
  // Serial numbers go in the order the faults are made: a root's
  // consequences follow it, before the next incident's.
  std::map<long long, Root> roots;
  long burstRoots = 0, chatter = 0, clears = 0, ports = 0;
  double lastAt = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const nlohmann::json& alarm = lines[i];
    EXPECT_EQ(alarm["csn"], i + 1);
    EXPECT_GE(alarm["at"].get<double>(), lastAt);
    lastAt = alarm["at"].get<double>();
    EXPECT_EQ(alarm["ne_type"], 7);
    const int id = alarm["alarm"];
    const long long devCsn = alarm["dev_csn"];
    // A clear record. Only chatter is described as cleared, 5 to 9 seconds after it occurs, so
    // another alarm number here is an error. The continue keeps clears out of the chatter count.
    if (alarm["kind"] == 2) {
      EXPECT_EQ(id, 50);
      const long long after = alarm["clear_utc"].get<long long>() - alarm["occur_utc"].get<long long>();
      EXPECT_TRUE(after >= 5 && after <= 9) << alarm;
      ++clears;
      continue;
    }
    if (id == 40) {
      EXPECT_EQ(alarm["fdn"], alarm["ne_fdn"]);
      // substr(3) drops "ME=": for the NE "ME=2" the template must have given site "2", quotes
      // included.
      EXPECT_EQ(alarm["append"], "site \"" + alarm["ne_fdn"].get<std::string>().substr(3) + "\"");
      roots[devCsn] = {alarm["ne_fdn"], alarm["occur_utc"], devCsn};
      // Adds 1 for each root in the burst's second. An ordinary root can fall into it too, so the
      // check below asks for at least 4, not exactly 4.
      burstRoots += alarm["occur_utc"] == 1767225600 + 600;
    } else if (id == 41 || id == 42) {
      // Finds the root with the greatest serial number below this one. With roots 10 and 14, a
      // consequence 12 gets 14 from lower_bound and steps back to 10; a 16 gets the end and steps
      // back to 14. If there is nothing to step back to, the consequence came without a root. This
      // needs the root's line to be read before those of its consequences.
      auto after = roots.lower_bound(devCsn);
      ASSERT_NE(after, roots.begin()) << alarm;
      Root& root = std::prev(after)->second;
      // Measured between the times of occurrence, since the pattern's window of 2 to 5 seconds is
      // about these and not about arrival.
      const long long gap = alarm["occur_utc"].get<long long>() - root.occur;
      EXPECT_TRUE(gap >= 2 && gap <= 5) << alarm;
      EXPECT_EQ(alarm["ne_fdn"], root.ne) << alarm;
      const std::string fdn = alarm["fdn"];
      EXPECT_EQ(fdn.rfind(root.ne + "/Shelf=", 0), 0u) << alarm;
      if (id == 41) {
        ++root.boards;
        EXPECT_EQ(alarm["append"], "after " + root.ne.substr(3));
        // Taking the last character as the board number works because the network has two boards
        // an NE; from 10 on it would need the whole number.
        EXPECT_EQ(alarm["location"], "slot=" + fdn.substr(fdn.size() - 1));
      } else {
        ++root.ports;
        ++ports;
        EXPECT_NE(fdn.find("/Port="), std::string::npos) << alarm;
      }
    } else {
      // The description has four kinds of alarm, so whatever is left at this point must be
      // chatter.
      EXPECT_EQ(id, 50);
      ++chatter;
    }
  }
  // 120 roots an hour for 20 minutes and the burst's 4; chatter 360 an hour.
  EXPECT_GE(burstRoots, 4);
  // 120 an hour over 20 minutes is 40, and the burst adds 4: about 44 roots, with 20 to either
  // side for chance.
  EXPECT_GT(roots.size(), 24u);
  EXPECT_LT(roots.size(), 64u);
  // 360 an hour over 20 minutes is about 120, with 40 to either side.
  EXPECT_GT(chatter, 80);
  EXPECT_LT(chatter, 160);
  // Faults near the end may be cleared only after the stream is over, so a few clears may be
  // missing.
  EXPECT_GT(clears, chatter - 10);
  for (const auto& [devCsn, root] : roots) {
    // A consequence can come up to 5 seconds after its root, so a root at second 1196 may lose
    // some past the end at 1200 and is left out. For the others the probability of 1 makes both
    // boards certain.
    if (root.occur + 5 < end) {
      EXPECT_EQ(root.boards, 2) << root.ne << " at " << root.occur;
    }
    // Two boards of three ports: more than 6 would mean that a port was hit twice or that
    // consequences were put down to the wrong root.
    EXPECT_LE(root.ports, 6);
  }
  // Half of the 6 ports of each root.
  EXPECT_GT(ports, static_cast<long>(roots.size()) * 2);
  // Probability 0.5 on 6 ports gives 3 a root on average, so the total must lie between 2 and 4 a
  // root.
  EXPECT_LT(ports, static_cast<long>(roots.size()) * 4);
  // These rules were written for another network, so only a successful replay and the number of
  // alarms read are checked, not what gets masked.
  ASSERT_EQ(
      run(fmcorr + " replay --rules '" + std::string(FMC_EXAMPLES_DIR) +
          "/network/rules.xml' --alarms alarms.jsonl --out results.jsonl --db sqlite::memory:" + config),
      0)
      << printed();
  EXPECT_NE(printed().find("alarms read          " + std::to_string(lines.size())), std::string::npos)
      << printed();
}

// The example network's description makes the consequences its rules are
// written for, and the rules mask them: every board unreachable, every far
// end's loss of signal, every port down after a power failure on its NE or
// a board fault on its board; the ports reported again are discarded and
// the hot boards' warnings raised. examples/network/README.md gives these
// figures.
TEST_F(Generator, ExampleNetworkRulesMaskTheGeneratedConsequences) {
  // Opens a single quote and leaves it open: each use has to close it behind the file name, as in
  // "network.yaml'".
  const std::string examples = std::string("'") + FMC_EXAMPLES_DIR + "/network/";
  // The replay reads the generator's stream from standard input. The second run, with the same
  // arguments and seed, writes the same stream to a file, so that alarms and results can be
  // matched by CSN below.
  ASSERT_EQ(run(gen + " alarms --network " + examples + "network.yaml' --seconds 3600 --seed 1 | " + fmcorr +
                " replay --rules " + examples +
                "rules.xml' --alarms - --out results.jsonl --db sqlite::memory:" + config + " && " + gen +
                " alarms --network " + examples + "network.yaml' --seconds 3600 --seed 1 > alarms.jsonl"),
            0)
      << printed();
  // The figures examples/network/README.md gives.
  for (const char* figure :
       {"alarms read          2940", "masked               665", "discarded            102",
        "level changes        43", "rules never fired    0"}) {
    EXPECT_NE(printed().find(figure), std::string::npos) << figure << "\n" << printed();
  }
  // emplace keeps the first result of a CSN; when an alarm is handed back again, the later results
  // are ignored.
  std::map<long long, nlohmann::json> results;
  for (const nlohmann::json& result : jsonLines(read("results.jsonl")))
    results.emplace(result["csn"], result);
  // Discarded is tested first, so root_id is read only from results that were not discarded. at()
  // throws for a CSN without a result, which fails the test instead of passing over a lost alarm.
  auto outcome = [&](const nlohmann::json& alarm) -> std::string {
    const nlohmann::json& result = results.at(alarm["csn"]);
    if (result.contains("discarded")) return "discarded";
    return result["root_id"] == "" ? "shown" : "masked";
  };
  // Filled while the alarms are read in arrival order, so a port alarm is compared with the causes
  // that arrived before it.
  std::vector<nlohmann::json> causes;  // power failures and board faults
  std::map<std::string, long> counts;
  for (const nlohmann::json& alarm : jsonLines(read("alarms.jsonl"))) {
    // Only the fault records count; a clear would count its alarm a second time.
    if (alarm["kind"] != 1) continue;
    const int id = alarm["alarm"];
    const long long occur = alarm["occur_utc"];
    if (id == 100 || id == 120) causes.push_back(alarm);
    if (id == 110 || id == 310) {
      EXPECT_EQ(outcome(alarm), "masked") << alarm;
      ++counts[std::to_string(id)];
    }
    if (id == 200) {
      const std::string fdn = alarm["fdn"];
      // A port is a consequence when it follows a cause by 1 to 4 seconds and lies below the
      // cause's object. The comma ends the name: a cause on "NE=1" takes in "NE=1,Board=2" but not
      // "NE=12,Board=2".
      const bool consequence = std::any_of(causes.begin(), causes.end(), [&](const nlohmann::json& cause) {
        const long long gap = occur - cause["occur_utc"].get<long long>();
        return gap >= 1 && gap <= 4 && fdn.rfind(cause["fdn"].get<std::string>() + ",", 0) == 0;
      });
      if (consequence) {
        EXPECT_EQ(outcome(alarm), "masked") << alarm;
        ++counts["200 after a cause"];
      }
      // Counts the alarm by outcome whether or not a cause was found, so one port alarm can appear
      // under two keys.
      counts["200 " + outcome(alarm)] += 1;
    }
    // A hot board's warning counts as raised when its result has a level number below 4.
    if (id == 400) counts["400 raised"] += results.at(alarm["csn"])["level"] < 4;
  }
  // The checks in the loop say nothing if no such alarm turns up; these totals prove that they
  // ran. The last two, 102 and 43, repeat the summary's discarded alarms and level changes, so the
  // results file and the printed figures have to agree.
  EXPECT_EQ(counts["110"], 128);
  EXPECT_EQ(counts["310"], 56);
  EXPECT_EQ(counts["200 after a cause"], 473);
  EXPECT_EQ(counts["200 discarded"], 102);
  EXPECT_EQ(counts["400 raised"], 43);
}
