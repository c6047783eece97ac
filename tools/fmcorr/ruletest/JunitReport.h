// The JUnit XML of a run of rule tests (`fmcorr test --junit FILE`): one
// testsuite per test file, one testcase per case run, with the failures as
// the text output shows them. Gathered as the files run and written whole at
// the end. Its texts come printable (vt::printableText), as the text output
// shows them. Filled and written on the main thread.
#pragma once

#include <string>
#include <vector>

namespace fmcorr {

class JunitReport {
 public:
  struct Case {
    std::string name;
    double seconds = 0;
    bool failed = false;
    std::string message;  // the first expectation not met, on one line
    std::string text;     // the case's block of the text output
  };

  // A test file run: its cases, and the whole file's seconds, its replays included.
  void addSuite(const std::string& file, std::vector<Case> cases, double seconds);
  // A test file that could not be run (a bad file, a replay that failed):
  // a suite with one error, `message` its verdict and `text` the messages.
  void addError(const std::string& file, const std::string& message, const std::string& text, double seconds);

  // Written through OutputFile: whole or not at all. False with the reason.
  bool write(const std::string& path, std::string& error) const;

 private:
  struct Suite {
    std::string file;
    std::vector<Case> cases;
    double seconds = 0;
    bool error = false;
    std::string errorMessage, errorText;
  };
  std::vector<Suite> suites_;
};

}  // namespace fmcorr
