// One `fmcorr` command (a replay, or the explain that follows one) in a child
// process of its own, what it printed kept.
#pragma once

#include <string>
#include <vector>

namespace fmcorr {

struct ChildReplay {
  int status = 1;        // the child's exit status; 1 when it did not start or end normally
  std::string abnormal;  // why it did not exit by itself ("ended by signal 6"); empty when it did
  std::string printed;   // what it wrote on standard output, and on standard error unless kept apart
};

// Where a child's printing goes, and where its input comes from.
struct ChildFiles {
  std::string printed;   // standard output, read back into `printed`
  std::string errors;    // standard error kept apart ("/dev/null": not kept); empty: with standard output
  bool noInput = false;  // standard input is /dev/null instead of ours
};

// Runs `self` with `arguments` (without the program name), never through a
// shell, and waits for it. The child dies with the calling thread's process;
// SIGINT, SIGTERM or SIGHUP sent to this process is passed to the child,
// every ReplayScratchDir is removed and the process ends by that signal.
ChildReplay runChildReplay(const std::string& self, const std::vector<std::string>& arguments,
                           const ChildFiles& files);

// A private directory under the temporary directory for what children read
// and write, removed with everything in it, also when the process is
// interrupted (SIGINT, SIGTERM, SIGHUP). At most eight exist at once.
class ReplayScratchDir {
 public:
  explicit ReplayScratchDir(const std::string& prefix);  // "fmcorr-diff": fmcorr-diff-XXXXXX
  ~ReplayScratchDir();
  ReplayScratchDir(const ReplayScratchDir&) = delete;
  ReplayScratchDir& operator=(const ReplayScratchDir&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& base() const { return base_; }        // the temporary directory; empty when none
  const std::string& failure() const { return failure_; }  // why it was not made
  std::string file(const std::string& name) const;

 private:
  std::string base_;
  std::string path_;
  std::string failure_;
  int slot_ = -1;  // where an interruption's handler finds the path
};

}  // namespace fmcorr
