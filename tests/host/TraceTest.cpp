// The trace client: filtering before formatting, capture, output lines, the
// function scope trace and the long trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/HostClock.h"
#include "host/Trace.h"

using namespace Korvufm;

namespace {

// The client and the host clock are shared by the whole process, so the fixture restores both
// around each test. Otherwise a level, module switch or output set in one test would decide what
// the next one sees.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset goes first because it also brings back stderr as the output; silencing the output
    // before it would be undone. With capture on, tests read their lines from memory.
    client()->resetForTests();
    client()->setOutputNone();
    client()->setCapture(true);
  }
  void TearDown() override {
    client()->resetForTests();
    // A test may leave the shared clock on manual time, and later lines would then carry that
    // fixed time.
    HostClock::instance().useWallClock();
  }
  static TraceClient* client() { return TraceClient::Instance(); }
};

// Counts how often a trace argument is evaluated. The value returned is the new count, so the
// first evaluation after a reset to 0 prints as 1.
int g_formatted = 0;
int observedArgument() { return ++g_formatted; }

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

TEST_F(TraceTest, CapturesLevelModuleAndFormattedText) {
  FM_TRACE(3, 16, "VT@%ld:ClassifyAlarms:ana%ld, not ana%ld", 2L, 5L, 0L);
  FM_TRACE(5, 88, "%s, the system is stopping!", "CCorrelateEngineVt::FireAllRules");
  const std::vector<TraceRecord> lines = client()->captured();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(lines[0].module, 16);
  EXPECT_EQ(lines[0].text, "VT@2:ClassifyAlarms:ana5, not ana0");
  EXPECT_EQ(lines[1].level, 5);
  EXPECT_EQ(lines[1].module, 88);
  EXPECT_TRUE(client()->hasTrace("system is stopping"));
  // Only the first of the two captured lines contains "VT@".
  EXPECT_EQ(client()->count("VT@"), 1u);
  client()->clearCapture();
  EXPECT_TRUE(client()->captured().empty());
}

TEST_F(TraceTest, CheckValidFollowsLevelAndModuleSwitch) {
  struct Case {
    int configured;
    int level;
    bool valid;
  };
  // A level passes when it is at least the configured one: with 3 configured, 2 is refused while 3
  // and 5 pass; with 5 configured, 4 is refused.
  for (const Case& c : {Case{3, 2, false}, Case{3, 3, true}, Case{3, 5, true}, Case{2, 2, true},
                        Case{5, 4, false}, Case{5, 5, true}}) {
    client()->setLevel(c.configured);
    EXPECT_EQ(client()->checkValid(c.level, 16), c.valid) << c.configured << " / " << c.level;
  }
  client()->setLevel(3);
  // The module switch works on top of the level: 5 clears the threshold of 3, yet module 88 is
  // refused while module 16 still passes.
  client()->setModuleEnabled(88, false);
  EXPECT_FALSE(client()->checkValid(5, 88));
  EXPECT_TRUE(client()->checkValid(5, 16));
  client()->setModuleEnabled(88, true);
  EXPECT_TRUE(client()->checkValid(5, 88));
}

TEST_F(TraceTest, SwitchedOffTraceNeitherFormatsNorWrites) {
  g_formatted = 0;
  // The argument has a side effect, so a counter still at 0 shows that the macro checks level and
  // module before it evaluates its arguments.
  FM_TRACE(2, 16, "detail %d", observedArgument());  // below the default level 3
  client()->setModuleEnabled(16, false);
  FM_TRACE(5, 16, "error %d", observedArgument());
  // This call bypasses the macro and its check, so the client has to filter again by itself.
  client()->trace(5, 16, std::string("direct call is filtered too"));
  EXPECT_EQ(g_formatted, 0);
  EXPECT_TRUE(client()->captured().empty());

  client()->setModuleEnabled(16, true);
  FM_TRACE(3, 16, "info %d", observedArgument());
  // Exactly 1: the macro must not evaluate an argument twice, once for checking and once for
  // formatting.
  EXPECT_EQ(g_formatted, 1);
  EXPECT_TRUE(client()->hasTrace("info 1"));
}

TEST_F(TraceTest, TraceNoOneReadsIsNeitherFormattedNorLocked) {
  const std::string path = ::testing::TempDir() + "trace_reader_test.log";
  std::remove(path.c_str());
  // `read` is the expected answer to whether anyone consumes the trace: true as soon as there is
  // an output other than None or the capture is on.
  struct Case {
    const char* name;
    TraceOutput output;
    bool capture;
    bool read;
  };
  for (const Case& c : {Case{"None, no capture", TraceOutput::None, false, false},
                        Case{"None, capture", TraceOutput::None, true, true},
                        Case{"File, no capture", TraceOutput::File, false, true},
                        Case{"Stderr, no capture", TraceOutput::Stderr, false, true}}) {
    // Each round counts its own lines, so those of the round before must go.
    client()->clearCapture();
    client()->setCapture(c.capture);
    if (c.output == TraceOutput::None) client()->setOutputNone();
    if (c.output == TraceOutput::File) {
      ASSERT_TRUE(client()->setOutputFile(path));
    }
    if (c.output == TraceOutput::Stderr) client()->setOutputStderr();
    // Starting from 0, the narrow trace prints 1 and the wide one 2. The search for "error 1" in
    // the file further down relies on this.
    g_formatted = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(client()->checkValid(5, 16), c.read) << c.name;
    FM_TRACE(5, 16, "error %d", observedArgument());
    FM_WTRACE(5, 16, L"wide %d", observedArgument());
    // Output and capture must be set before this line, because a long trace settles at
    // construction whether it will write.
    CFMLongTrace longTrace("VT@");
    EXPECT_EQ(longTrace.willWrite(), c.read) << c.name;
    longTrace.append("0~:17", ";");
    longTrace.close();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_formatted, c.read ? 2 : 0) << c.name;
    EXPECT_EQ(longTrace.text(), c.read ? "VT@0~:17;" : "") << c.name;
    // Three lines: the narrow trace, the wide trace and the closed long trace.
    EXPECT_EQ(client()->captured().size(), c.capture ? 3u : 0u) << c.name;
    // The long trace takes no level or module here and is written as level 3, module 16. It may
    // reach stderr in the last case only.
    EXPECT_EQ(err.find(" L3 M16 VT@0~:17;\n") != std::string::npos, c.output == TraceOutput::Stderr)
        << c.name;
  }
  client()->setOutputNone();
  // The last two rounds ran without capture, so their long traces must not turn up here.
  EXPECT_EQ(client()->count("VT@0~:17;"), 0u);
  EXPECT_NE(readFile(path).find(" L5 M16 error 1\n"), std::string::npos);
  std::remove(path.c_str());

  // A long trace opened while no one reads stays empty, even if the capture
  // is switched on before it closes.
  client()->setCapture(false);
  CFMLongTrace unread("VT@");
  client()->setCapture(true);
  unread.append("big2cost", ";");
  unread.close();
  EXPECT_TRUE(client()->captured().empty());
}

TEST_F(TraceTest, WideTextIsCapturedAsUtf8) {
  FM_WTRACE(3, 16, L"VT@%ld:%ls %d", 1L, L"Grüße \u20ac \U0001F600", 7);
  ASSERT_EQ(client()->captured().size(), 1u);
  // In UTF-8 the two German letters take two bytes each, the euro sign three and the emoji four.
  // The literal is split before "e" because that letter would otherwise be read as another hex
  // digit of \x9F.
  EXPECT_EQ(client()->captured()[0].text,
            "VT@1:Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC \xF0\x9F\x98\x80 7");
}

TEST_F(TraceTest, BodiesLongerThanAnyFirstGuess) {
  // The results have 5002 characters, so a fixed buffer of a few thousand would cut them. Narrow
  // and wide formatting are separate overloads, and each needs its own check.
  const std::string longItem(5000, 'x');
  EXPECT_EQ(TraceClient::setBody("<%s>", longItem.c_str()), "<" + longItem + ">");
  const std::wstring longWide(5000, L'y');
  EXPECT_EQ(TraceClient::setBody(L"<%ls>", longWide.c_str()), L"<" + longWide + L">");
}

TEST_F(TraceTest, FileLinesCarryHostClockTimeLevelAndModule) {
  const std::string path = ::testing::TempDir() + "trace_file_test.log";
  std::remove(path.c_str());
  HostClock::instance().useManual(1709618828009LL);  // 2024-03-05 06:07:08.009 UTC
  ASSERT_TRUE(client()->setOutputFile(path));
  EXPECT_EQ(client()->output(), TraceOutput::File);
  FM_TRACE(3, 16, "first %d", 1);
  // 61 seconds move both the minute and the second, from 06:07:08.009 to 06:08:09.009, while the
  // milliseconds stay.
  HostClock::instance().advanceSeconds(61);
  FM_TRACE(4, 88, "second");
  FM_TRACE(2, 16, "filtered");
  client()->setOutputNone();  // closes the file
  EXPECT_EQ(readFile(path),
            "2024-03-05 06:07:08.009 L3 M16 first 1\n"
            "2024-03-05 06:08:09.009 L4 M88 second\n");
  EXPECT_FALSE(client()->setOutputFile("/nonexistent-dir/trace.log"));
  EXPECT_EQ(client()->output(), TraceOutput::None);
  std::remove(path.c_str());
}

TEST_F(TraceTest, StderrIsTheDefaultOutput) {
  // SetUp has already switched the output to None, so the default shows only after another reset.
  client()->resetForTests();
  EXPECT_EQ(client()->output(), TraceOutput::Stderr);
  ::testing::internal::CaptureStderr();
  FM_TRACE(3, 16, "to stderr %d", 42);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The line starts with a wall clock time that differs on each run, so the search begins at the
  // level.
  EXPECT_NE(err.find(" L3 M16 to stderr 42\n"), std::string::npos) << err;
}

TEST_F(TraceTest, FunctionScopeTracesEnterAndLeaveAtDetailLevel) {
  // Enter and Leave are written at level 2, which the default level 3 would hide.
  client()->setLevel(2);
  {
    // The Leave line comes from the destructor, so the capture is read only after the inner block
    // has ended.
    FuncTraceWrapper scope(16, "CCorrelateEngineVt::InitEngine");
    FM_TRACE(3, 16, "inside");
  }
  const std::vector<TraceRecord> lines = client()->captured();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Enter CCorrelateEngineVt::InitEngine");
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(lines[1].text, "inside");
  EXPECT_EQ(lines[2].text, "Leave CCorrelateEngineVt::InitEngine");

  client()->setLevel(3);
  client()->clearCapture();
  { FuncTraceWrapper scope(16, "quiet"); }
  EXPECT_TRUE(client()->captured().empty());
}

TEST_F(TraceTest, LongTraceWritesOneLineOnCloseOrDestruction) {
  {
    CFMLongTrace longTrace("VT@");
    longTrace.append("0~:17/1/100/5/1/4/3/0/&17&;123", ";");
    longTrace.append("10,20,30", "#");
    EXPECT_TRUE(client()->captured().empty());  // nothing before the end
    longTrace.close();
    // Closing again, and the destructor after it, must not write the line a second time; the count
    // of two lines below covers both traces together.
    longTrace.close();
    longTrace.append("after close", ";");
    EXPECT_EQ(longTrace.text(), "VT@0~:17/1/100/5/1/4/3/0/&17&;123;10,20,30#");
  }
  {
    // Never closed by hand, so its line has to come from the destructor.
    CFMLongTrace unclosed("VT@");
    unclosed.append("big2cost", ";");
  }
  const std::vector<TraceRecord> lines = client()->captured();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "VT@0~:17/1/100/5/1/4/3/0/&17&;123;10,20,30#");
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(lines[0].module, 16);
  EXPECT_EQ(lines[1].text, "VT@big2cost;");
}

TEST_F(TraceTest, LongTraceIsCutAtItsLimit) {
  CFMLongTrace longTrace("VT@");
  const std::string item(1000, 'a');
  // Three items bring the text to 3 + 3 * 1001 = 3006 characters and the fourth would end at 4006.
  // The check for a final 'a' holds only while the limit lies in that fourth item; the prefix
  // counts towards it.
  for (int i = 0; i < 5; ++i) longTrace.append(item, ";");
  longTrace.close();
  const std::string text = client()->captured().at(0).text;
  ASSERT_EQ(text.size(), CFMLongTrace::kMaxChars);
  EXPECT_EQ(text.substr(0, 4), "VT@a");
  EXPECT_EQ(text.back(), 'a');  // cut inside the fourth item; no separator after it

  // A cut never splits a multi-byte character.
  CFMLongTrace wide("");
  // This leaves room for one byte, but the next character needs two, so it is dropped whole and
  // its separator with it.
  wide.append(std::string(CFMLongTrace::kMaxChars - 1, 'b'), "");
  wide.append("\xC3\xBC", ";");
  EXPECT_EQ(wide.text(), std::string(CFMLongTrace::kMaxChars - 1, 'b'));
}

TEST_F(TraceTest, ConcurrentTracesAllArriveWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // `t` is captured by value, since the loop goes on changing it while the threads run.
      for (int i = 0; i < kLines; ++i) FM_TRACE(3, 16, "thread %d line %d", t, i);
    });
  // Steering while tracing is going on.
  client()->setModuleEnabled(99, false);
  // No thread traces to module 99, and the output is None already, so these calls must not cost a
  // single line.
  client()->setModuleEnabled(99, true);
  client()->setOutputNone();
  // All threads must have ended before the capture is counted: 4 * 500 = 2000 lines.
  for (std::thread& th : threads) th.join();
  const std::vector<TraceRecord> lines = client()->captured();
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  EXPECT_EQ(client()->count("thread 2 line "), static_cast<std::size_t>(kLines));
  EXPECT_TRUE(client()->hasTrace("thread 3 line 499"));
}
