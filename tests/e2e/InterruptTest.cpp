// `fmcorr diff` and `fmcorr test` interrupted while a child replay runs: the
// parent ends by the signal it got, no process of the run is left and the
// temporary directory is empty (killed outright, only the child is gone).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void pause(long millis) {
  const timespec step{0, millis * 1000000L};
  ::nanosleep(&step, nullptr);
}

// The PIDs of the processes whose command line mentions `text`.
std::vector<pid_t> processesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = readFile(entry.path() / "cmdline");
    for (char& c : line) {
      if (c == '\0') c = ' ';
    }
    if (line.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// A child replay of `parent` that has started running fmcorr's replay or
// explain: its command line names the private directory under `tmp`.
bool childReplayRuns(pid_t parent, const fs::path& tmp) {
  std::istringstream children(
      readFile("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children"));
  for (pid_t child; children >> child;) {
    std::string line = readFile("/proc/" + std::to_string(child) + "/cmdline");
    if (line.find(tmp.string()) != std::string::npos) return true;
  }
  return false;
}

struct Interruption {
  const char* command;  // "diff" or "test"
  int signal;
  bool group;  // sent to the whole process group, as the terminal sends Ctrl-C
};

std::string nameOf(const Interruption& interruption) {
  const char* signal = interruption.signal == SIGINT    ? "SIGINT"
                       : interruption.signal == SIGKILL ? "SIGKILL"
                                                        : "SIGTERM";
  return std::string(interruption.command) + "_" + signal + (interruption.group ? "_group" : "");
}

void PrintTo(const Interruption& interruption, std::ostream* out) { *out << nameOf(interruption); }

std::string caseName(const ::testing::TestParamInfo<Interruption>& info) { return nameOf(info.param); }

class Interrupted : public ::testing::TestWithParam<Interruption> {
 protected:
  static void SetUpTestSuite() {
    shared_ = fs::path(::testing::TempDir()) / ("fmcorr-interrupt-" + std::to_string(::getpid()));
    fs::create_directories(shared_);
    // About 60,000 alarms: a replay of a second or more, long enough to be
    // caught running.
    const std::string make = std::string("'") + FMC_FMCORR_GEN +
                             "' alarms --nes 50 --seconds 300 --rate 200 --seed 3 > '" +
                             (shared_ / "alarms.jsonl").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::ofstream test(shared_ / "rules.test.yaml");
    test << "rule_file: " << FMC_EXAMPLES_DIR << "/network/rules.xml\n"
         << "alarm_file: " << (shared_ / "alarms.jsonl").string() << "\n"
         << "tests:\n  - name: the first alarm\n    expect:\n      - {csn: 1, discarded: false}\n";
    ASSERT_TRUE(test.flush());
  }
  static void TearDownTestSuite() { fs::remove_all(shared_); }

  void SetUp() override {
    work_ = shared_ / nameOf(GetParam());
    tmp_ = work_ / "tmp";
    fs::create_directories(tmp_);
  }

  // Starts fmcorr with TMPDIR at tmp_; its output goes to work_/printed.txt.
  pid_t start(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{FMC_FMCORR};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string printed = (work_ / "printed.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::setenv("TMPDIR", tmp_.c_str(), 1);
      ::unsetenv("FMC_CONFIG");
      if (!::freopen(printed.c_str(), "w", stdout) || ::dup2(1, 2) != 2) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  static fs::path shared_;
  fs::path work_;
  fs::path tmp_;
};

fs::path Interrupted::shared_;

}  // namespace

TEST_P(Interrupted, LeavesNoChildAndNoTemporaryFiles) {
  const Interruption interruption = GetParam();
  const std::string config = std::string(FMC_EXAMPLES_DIR) + "/config";
  const std::string rules = std::string(FMC_EXAMPLES_DIR) + "/network/rules.xml";
  const pid_t parent = std::string(interruption.command) == "diff"
                           ? start({"diff", "--rules", rules, "--rules", rules, "--alarms",
                                    (shared_ / "alarms.jsonl").string(), "--config", config})
                           : start({"test", (shared_ / "rules.test.yaml").string(), "--config", config});
  ASSERT_GT(parent, 0);

  // Bounded: the child starts within a few milliseconds, slower under the sanitizers.
  bool running = false;
  for (int tries = 0; tries < 6000 && !running; ++tries) {
    running = childReplayRuns(parent, tmp_);
    if (!running) pause(5);
  }
  ASSERT_TRUE(running) << readFile(work_ / "printed.txt");
  ASSERT_EQ(::kill(interruption.group ? -parent : parent, interruption.signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);

  // Under the sanitizers, a report from the handler (an unsafe call in it).
  EXPECT_EQ(readFile(work_ / "printed.txt").find("Sanitizer"), std::string::npos)
      << readFile(work_ / "printed.txt");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == interruption.signal)
      << "status " << status << "\n"
      << readFile(work_ / "printed.txt");
  // Killed outright, the parent cleans nothing; its child is killed by
  // the system, a moment later.
  const bool killed = interruption.signal == SIGKILL;
  std::vector<pid_t> left = processesMentioning(tmp_.string());
  for (int tries = 0; killed && tries < 40 && !left.empty(); ++tries) {
    pause(5);
    left = processesMentioning(tmp_.string());
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the run left, the first " << left.front();
  for (pid_t orphan : left) ::kill(orphan, SIGKILL);
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tmp_)) {
    files.push_back(entry.path().string());
  }
  if (!killed) {
    EXPECT_TRUE(files.empty()) << files.size() << " files left, the first " << files.front();
  }
  fs::remove_all(work_);
}

INSTANTIATE_TEST_SUITE_P(
    DiffAndTest, Interrupted,
    ::testing::Values(Interruption{"diff", SIGTERM, false}, Interruption{"diff", SIGINT, false},
                      Interruption{"diff", SIGINT, true}, Interruption{"test", SIGTERM, false},
                      Interruption{"test", SIGINT, false}, Interruption{"test", SIGINT, true},
                      Interruption{"diff", SIGKILL, false}),
    caseName);
