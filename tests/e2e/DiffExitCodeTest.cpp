// `fmcorr diff --exit-code` through the binary: 1 when an alarm changed, 0
// when none did, and each failure with a status of its own.
#include "ReplayFixture.h"

namespace {

// Runs the same diff twice for each case, with and without --exit-code, and compares both statuses
// and the printed text. SetUp() adds two rule files to those of the fixture: one without rules,
// which makes alarms change, and one that is refused. diff() passes its arguments on as shell
// text, so a case can also redirect standard output.
class DiffExitCode : public ReplayFixture {
 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    write("none.xml", "<correlation-rules>\n</correlation-rules>\n");
    // The faulty rule stands on the second line, which is why the message must contain bad.xml:2.
    write("bad.xml", "<correlation-rules>\n  <rule id=\"x\"/>\n</correlation-rules>\n");
  }
  int diff(const std::string& arguments) const { return run(fmcorr + " diff " + arguments); }
  const std::string config = std::string(" --config '") + FMC_EXAMPLES_DIR + "/config'";
};

TEST_F(DiffExitCode, SaysWhetherAnythingChangedAndKeepsFailuresApart) {
  struct Case {
    const char* name;
    std::string arguments;
    // With the option, 1 means that something changed, so a failure that otherwise gives 1 gives 3
    // instead. Bad input gives 2 either way. With --only, just the listed classes count: three
    // alarms change, yet --only level gives 0.
    int status;         // with --exit-code
    int statusWithout;  // without it
    const char* says;
  };
  const Case cases[] = {
      {"changed", "--rules rules.xml --rules none.xml --alarms alarms.jsonl" + config, 1, 0,
       "3 of 4 alarms change"},
      {"the same rules", "--rules rules.xml --rules rules.xml --alarms alarms.jsonl" + config, 0, 0,
       "0 of 4 alarms change"},
      {"changed, but not in the class listed",
       "--rules rules.xml --rules none.xml --alarms alarms.jsonl --only level" + config, 0, 0,
       "3 of 4 alarms change"},
      {"changed in a class listed",
       "--rules rules.xml --rules none.xml --alarms alarms.jsonl --only level --only now-unmasked" + config,
       1, 0, "  csn 2  1/200  NE=1  fault: masked under 1 -> not masked"},
      {"bad rules", "--rules rules.xml --rules bad.xml --alarms alarms.jsonl" + config, 2, 2, "bad.xml:2"},
      {"missing alarms", "--rules rules.xml --rules none.xml --alarms missing.jsonl" + config, 2, 2,
       "missing.jsonl: cannot be read"},
      {"an unknown class", "--rules rules.xml --rules none.xml --alarms alarms.jsonl --only masked" + config,
       2, 2, "no class 'masked': the classes are now-discarded, now-handed-back"},
      {"no configuration", "--rules rules.xml --rules none.xml --alarms alarms.jsonl --config missing", 3, 1,
       "missing: no such directory"},
      {"a report that cannot be written",
       "--rules rules.xml --rules none.xml --alarms alarms.jsonl --report /dev/full" + config, 3, 1,
       "/dev/full"},
      {"standard output that cannot be written",
       "--rules rules.xml --rules none.xml --alarms alarms.jsonl" + config + " >/dev/full", 3, 1,
       "standard output: cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The option may follow a redirection, since the shell takes >/dev/full out of the arguments
    // wherever it stands. The text is checked before the second run, so it belongs to this one.
    EXPECT_EQ(diff(c.arguments + " --exit-code"), c.status) << printed();
    EXPECT_TRUE(printedHas(c.says)) << printed();
    EXPECT_EQ(diff(c.arguments), c.statusWithout) << printed();
  }
}

}  // namespace
