// The files every fmcorr command reads and writes, through the binary: no
// output may be an input or another output (refused before anything is
// opened, nothing touched), every write is checked (a full disk fails the
// command, naming the file and the cause), and results and reports take their
// final name only once they are whole.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "ReplayFixture.h"
#include "common/ChildReplay.h"
#include "common/OutputFile.h"

// Runs fmcorr in a scratch directory and judges it by its exit status, the text it printed and the
// files it left. The table tests build a shell line for std::system, then compare the directory
// with a snapshot from files(), or one file with a known text. The interruption tests need a
// process they can signal, so they start one with posix_spawn or fork and wait until it has begun
// to write. Two tests leave the binary out and drive OutputFile directly, one of them in a forked
// child beside a ReplayScratchDir.
extern char** environ;

namespace fs = std::filesystem;

namespace {

class CommandFiles : public ReplayFixture {
 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    // The file names its rules and alarms itself, so the test command reads three files though its
    // command line gives one. The refusal cases below redirect standard output to each of the
    // three.
    write("rules.test.yaml",
          "rule_file: rules.xml\nalarm_file: alarms.jsonl\ntests:\n"
          "  - name: the board fault masks the port down on its NE\n"
          "    expect:\n      - {csn: 2, masked_under: 1}\n");
  }
  // Every file of the scratch directory but what the commands print, with its text.
  std::map<std::string, std::string> files() const {
    // Keyed by the path relative to work_. A directory is entered with an empty text, so that one
    // a command makes or removes shows up as well.
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(work_)) {
      const std::string name = fs::relative(entry.path(), work_).string();
      if (name != "printed.txt") all[name] = entry.is_regular_file() ? read(name) : "";
    }
    return all;
  }
  // The names of the files added, removed or changed since `before`; then every
  // file is as it was, for the next case.
  std::string changedSince(const std::map<std::string, std::string>& before) {
    // Texts are compared, not times, so a file rewritten with the same bytes counts as unchanged.
    // The result is each name followed by a space, and empty when nothing changed.
    const auto now = files();
    std::string changed;
    for (const auto& [name, text] : now) {
      auto was = before.find(name);
      if (was == before.end() || was->second != text) changed += name + " ";
    }
    for (const auto& [name, text] : before) {
      if (now.count(name) == 0) changed += name + " ";
    }
    // The map is sorted, so a new directory comes before what is in it. remove_all takes the whole
    // tree, and the later names inside it are then no error, since removing a missing path does
    // nothing.
    for (const auto& [name, text] : now) {
      if (before.count(name) == 0) fs::remove_all(work_ / name);
    }
    // Files are written back whether they changed or not. Directories are skipped because they
    // have no text to write.
    for (const auto& [name, text] : before) {
      if (!fs::is_directory(work_ / name)) write(name, text);
    }
    return changed;
  }
  std::string command(const std::string& name) const {
    // Ends in a space so that the caller can append arguments directly. The quotes keep a
    // configuration path with spaces in one piece for the shell.
    return fmcorr + " " + name + " --config '" + FMC_EXAMPLES_DIR + "/config' ";
  }
};

TEST_F(CommandFiles, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeAnythingIsOpened) {
  // store.db exists and new.db does not: two outputs must be seen as the same file both when there
  // is a file to compare and when there is only a name.
  write("store.db", "");
  write("page.html", "<p>an earlier page</p>\n");
  const std::string replay = command("replay") + "--rules rules.xml --alarms alarms.jsonl ";
  const std::string explain = command("explain") + "--rules rules.xml --alarms alarms.jsonl --csn 2 ";
  const std::string diff = command("diff") + "--rules rules.xml --rules rules.xml --alarms alarms.jsonl ";
  // The redirections use >> because the shell opens them before fmcorr starts. With > the shell
  // itself would empty the file, and changedSince() would report a change the command did not
  // make.
  const struct {
    std::string command;
    const char* says;
  } cases[] = {
      {replay + "--out rules.xml", "--out rules.xml is the rule file rules.xml"},
      {replay + "--out ./sub/../rules.xml", "--out ./sub/../rules.xml is the rule file rules.xml"},
      {replay + "--trace rules.xml", "--trace rules.xml is the rule file rules.xml"},
      {replay + "--out store.db --db sqlite:store.db", "--db store.db is the results file store.db"},
      {replay + "--out new.db --db sqlite:./new.db", "--db ./new.db is the results file new.db"},
      {replay + "--trace page.html --report page.html", "--report page.html is the trace file page.html"},
      {replay + "--out new.jsonl --report ./new.jsonl", "--report ./new.jsonl is the results file new.jsonl"},
      {replay + "--report rules.xml", "--report rules.xml is the rule file rules.xml"},
      {replay + ">>alarms.jsonl", "standard output is the alarm file alarms.jsonl"},
      {replay + "--out page.html >>page.html", "standard output is the results file page.html"},
      {command("replay") + "--rules rules.xml --alarms - <alarms.jsonl >>alarms.jsonl",
       "standard output is the alarm file standard input"},
      {explain + ">>rules.xml", "standard output is the rule file rules.xml"},
      {command("explain") + "--rules rules.xml --alarms - --csn 2 <alarms.jsonl >>alarms.jsonl",
       "standard output is the alarm file standard input"},
      {diff + ">>alarms.jsonl", "standard output is the alarm file alarms.jsonl"},
      {diff + "--report alarms.jsonl", "--report alarms.jsonl is the alarm file alarms.jsonl"},
      {diff + "--report page.html >>page.html", "standard output is the report page.html"},
      {command("test") + "rules.test.yaml >>rules.test.yaml",
       "standard output is the test file rules.test.yaml"},
      {command("test") + "rules.test.yaml >>rules.xml", "standard output is the rule file"},
      {command("test") + "rules.test.yaml >>alarms.jsonl", "standard output is the alarm file"},
      {command("check") + "rules.xml >>rules.xml", "standard output is the rule file rules.xml"},
      {command("translate") + "rules.xml >>rules.xml", "standard output is the rule file rules.xml"},
  };
  // The path ./sub/../rules.xml resolves only while sub exists. It is made before the snapshot, so
  // it does not count as a change.
  fs::create_directories(work_ / "sub");
  // One snapshot serves all the cases, since changedSince() puts the files back after each.
  const auto before = files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // printed.txt takes standard error; standard output is redirected in the command.
    const std::string shell = "cd '" + work_.string() + "' && " + c.command + " 2>printed.txt";
    // std::system returns a wait status, not the exit code. A shell that did not exit normally
    // becomes -1, which can never pass for the expected 2.
    const int raw = std::system(shell.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << printed();
    EXPECT_TRUE(printedHas(c.says)) << printed();
    EXPECT_EQ(changedSince(before), "");
  }
}

TEST_F(CommandFiles, AnOutputThatCannotBeWrittenFailsTheCommandNamingTheFileAndTheCause) {
  const std::string replay = command("replay") + "--rules rules.xml --alarms alarms.jsonl ";
  // The system's text for ENOSPC, the error that /dev/full gives to a write. Opening it succeeds,
  // so these cases reach the checks on writing and not those on opening.
  const char* const full = "(No space left on device)";
  const struct {
    std::string command;
    std::string says;
  } cases[] = {
      {replay + ">/dev/full",
       std::string("fmcorr replay: standard output: the results could not be written ") + full},
      {replay + "--out /dev/full", std::string("/dev/full: the results could not be written ") + full},
      {replay + "--out results.jsonl --trace /dev/full",
       std::string("/dev/full: the traces could not be written ") + full},
      {replay + "--out results.jsonl --report /dev/full",
       std::string("/dev/full: the report could not be written ") + full},
      {command("explain") + "--rules rules.xml --alarms alarms.jsonl --csn 2 >/dev/full",
       std::string("fmcorr explain: standard output: cannot be written ") + full},
      {command("check") + "rules.xml >/dev/full",
       std::string("fmcorr check: standard output: cannot be written ") + full},
      {command("translate") + "rules.xml >/dev/full",
       std::string("fmcorr translate: standard output: cannot be written ") + full},
      {command("diff") + "--rules rules.xml --rules rules.xml --alarms alarms.jsonl >/dev/full",
       std::string("fmcorr diff: standard output: cannot be written ") + full},
      {command("diff") + "--rules rules.xml --rules rules.xml --alarms alarms.jsonl --report /dev/full",
       std::string("/dev/full: the report could not be written ") + full},
      {command("test") + "rules.test.yaml >/dev/full",
       std::string("fmcorr test: standard output: cannot be written ") + full},
      {fmcorr + " --help >/dev/full", std::string("fmcorr: standard output: cannot be written ") + full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Written afresh for each case, so that a case which damages it cannot affect the next. Two
    // cases send good results here while the trace or the report goes to /dev/full: the results
    // must not take their name when another output of the same run fails.
    write("results.jsonl", "the results of an earlier run\n");
    const std::string shell = "cd '" + work_.string() + "' && " + c.command + " 2>printed.txt";
    const int raw = std::system(shell.c_str());
    // Status 1 is a run that failed while working; the refusals in the test above give 2.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << printed();
    EXPECT_TRUE(printedHas(c.says)) << printed();
    // A replay that failed leaves the file of an earlier one as it was.
    EXPECT_EQ(read("results.jsonl"), "the results of an earlier run\n");
  }
}

// A replay killed once its results are being written, and one that ends: the
// final name holds nothing, or the whole results.
TEST_F(CommandFiles, AReplayKilledMidwayLeavesNoFileAtTheFinalName) {
  std::string alarms;
  // Odd CSNs are alarm 100 and even ones 200, twenty to a second, over 50 NEs. CSN 101, for
  // example, is alarm 100 on NE=0 (101 / 2 = 50, 50 % 50 = 0), 5 seconds after the first. The
  // number of alarms has to keep the replay busy long enough to be caught while it writes.
  for (long csn = 1; csn <= 200000; ++csn) {
    alarms += "{\"csn\":" + std::to_string(csn) + ",\"group\":1,\"alarm\":" + (csn % 2 ? "100" : "200") +
              ",\"ne_fdn\":\"NE=" + std::to_string(csn / 2 % 50) +
              "\",\"occur_utc\":" + std::to_string(1767225600 + csn / 20) + "}\n";
  }
  write("many.jsonl", alarms);
  // The outputs get a directory of their own, so that the first entry in it shows that writing has
  // begun.
  fs::create_directories(work_ / "out");
  const std::string config = std::string(FMC_EXAMPLES_DIR) + "/config";
  const std::string rules = (work_ / "rules.xml").string(), input = (work_ / "many.jsonl").string();
  const std::string results = (work_ / "out" / "results.jsonl").string(),
                    report = (work_ / "out" / "report.html").string();
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    // args owns the strings and argv only points into them, so args must not change between here
    // and the spawn.
    std::vector<std::string> args = {FMC_FMCORR, "replay",          "--rules", rules,      "--alarms",
                                     input,      "--out",           results,   "--report", report,
                                     "--db",     "sqlite::memory:", "--quiet", "--config", config};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // Spawned without a shell, so that child is the replay itself and the signal reaches it.
    ASSERT_EQ(::posix_spawn(&child, FMC_FMCORR, nullptr, nullptr, argv.data(), environ), 0);
    // Killed as soon as anything is written beside the final names.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The time limit keeps the test from hanging when nothing is ever written.
    while (fs::is_empty(work_ / "out") && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A replay that ended by itself may rightly have left its files, so it says nothing about
    // being killed. It is reported as a failure, not passed over.
    if (WIFEXITED(status)) {
      ADD_FAILURE() << "the replay ended before it was killed: make the input larger";
      continue;
    }
    EXPECT_FALSE(fs::exists(results));
    EXPECT_FALSE(fs::exists(report));
    // A signal that can be caught takes the temporary files away too.
    if (signal == SIGTERM) {
      EXPECT_TRUE(fs::is_empty(work_ / "out"));
    }
    // SIGKILL cannot be caught and may leave temporary files. They would end the next pass's wait
    // at once, before its replay had written anything.
    fs::remove_all(work_ / "out");
    fs::create_directories(work_ / "out");
  }
}

// The file itself: nothing at the final name until commit, an earlier file
// kept when the new one is not committed, and a link's target replaced with
// its mode, the link left as it was.
TEST_F(CommandFiles, AnOutputFileTakesItsNameOnlyWhenCommitted) {
  const std::string fresh = (work_ / "fresh.txt").string();
  std::string error;
  {
    fmcorr::OutputFile file(fresh, "the text");
    ASSERT_TRUE(file.open(error)) << error;
    file.stream() << "whole\n";
    // Flushed so that the text has left the stream's buffer: the missing name then shows that the
    // text went elsewhere, not that nothing was written yet.
    file.stream().flush();
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(file.commit(error)) << error;
  }
  EXPECT_EQ(read("fresh.txt"), "whole\n");
  {
    // The object is destroyed without a commit at the end of this block. The earlier text must
    // survive, and the count of directory entries at the end of the test shows that no temporary
    // file stayed.
    fmcorr::OutputFile file(fresh, "the text");
    ASSERT_TRUE(file.open(error)) << error;
    file.stream() << std::string(1 << 20, 'x');  // past the writer's buffer, then never committed
  }
  EXPECT_EQ(read("fresh.txt"), "whole\n");

  write("target.txt", "before\n");
  // Mode 0640, which differs both from a private 0600 and from the 0644 usual for new files, so a
  // match means that the mode was carried over.
  fs::permissions(work_ / "target.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("target.txt", work_ / "link.txt");
  fmcorr::OutputFile file((work_ / "link.txt").string(), "the text");
  ASSERT_TRUE(file.open(error)) << error;
  file.stream() << "after\n";
  ASSERT_TRUE(file.commit(error)) << error;
  // Renaming onto the link's own name would turn link.txt into a regular file and leave "before"
  // in target.txt.
  EXPECT_TRUE(fs::is_symlink(work_ / "link.txt"));
  EXPECT_EQ(read("target.txt"), "after\n");
  EXPECT_EQ(fs::status(work_ / "target.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Nothing else is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 6);
}

TEST_F(CommandFiles, AnInterruptionRemovesTheTemporaryFilesAndDirectoriesWhicheverCameFirst) {
  // A diff writing its page while its scratch directory still stands: one
  // handler must clean both, in either order of making.
  const fs::path here = work_ / "interrupted";
  fs::create_directories(here);
  for (const bool directoryFirst : {true, false}) {
    SCOPED_TRACE(directoryFirst ? "directory first" : "file first");
    // The child sends one byte through this pipe once both its file and its directory exist, so
    // the parent neither guesses a delay nor signals too early.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(told[0]);
      ::setenv("TMPDIR", here.c_str(), 1);
      std::string error;
      // Held by pointer because it is made either before or after the file is opened, depending on
      // the pass.
      std::unique_ptr<fmcorr::ReplayScratchDir> dir;
      fmcorr::OutputFile file((here / "page.html").string(), "the report");
      if (directoryFirst) dir = std::make_unique<fmcorr::ReplayScratchDir>("fmcorr-test");
      // _exit and not return or exit: the child is a copy of the test process and must not go on
      // to run the remaining tests or the parent's exit handlers.
      if (!file.open(error)) ::_exit(3);
      if (!directoryFirst) dir = std::make_unique<fmcorr::ReplayScratchDir>("fmcorr-test");
      if (!dir->made()) ::_exit(4);
      // With a file inside, the directory cannot be removed by a plain rmdir; the handler has to
      // clear its contents too.
      std::ofstream(dir->file("results.jsonl")) << "{}\n";
      if (::write(told[1], "!", 1) != 1) ::_exit(5);
      // The child never leaves this scope, so no destructor runs and whatever disappears was
      // removed on the signal.
      for (;;) ::pause();
    }
    ::close(told[1]);
    char ready = 0;
    // A child that gave up early closes its end of the pipe. The read then returns 0 and the test
    // fails instead of waiting for ever.
    ASSERT_EQ(::read(told[0], &ready, 1), 1);
    ::close(told[0]);
    // The page's temporary file and the scratch directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(here), fs::directory_iterator()), 2);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The process must still die of SIGTERM after cleaning up, so that its parent sees an
    // interruption and not an ordinary exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(here)) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << (left.empty() ? "" : left[0]);
  }
}

}  // namespace
