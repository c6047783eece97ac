// The FM server's trace log: the trace client, the function scope trace and
// the long trace that gathers many items into one line.
//
// Every caller asks checkValid first and formats only then (FM_TRACE does both),
// so a switched-off level, or a trace no one reads (output None, capture off),
// costs a few atomic reads, no formatting and no lock.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Korvufm {

// Trace levels.
enum : int {
  TRACE_LEVEL_DETAIL = 2,
  TRACE_LEVEL_INFO = 3,
  TRACE_LEVEL_LIMIT = 4,
  TRACE_LEVEL_ERROR = 5,
};

// One line as the capture keeps it; wide texts are held as UTF-8.
struct TraceRecord {
  int level;
  int module;
  std::string text;
};

enum class TraceOutput { Stderr, File, None };

class TraceClient {
 public:
  static constexpr int kDefaultLevel = TRACE_LEVEL_INFO;

  static TraceClient* Instance();

  // True when `level` reaches the configured level, `module` is not switched off
  // and the line goes somewhere: an output other than None, or the capture.
  bool checkValid(int level, int module) const;
  // Writes one line (and captures it) when checkValid holds; otherwise nothing.
  void trace(int level, int module, const std::string& body);
  void trace(int level, int module, const std::wstring& body);

  // printf-style formatting of a trace body; a bad format gives an empty text.
  static std::string setBody(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static std::wstring setBody(const wchar_t* fmt, ...);

  // Steering.
  void setLevel(int level);
  int getLevel() const;
  void setModuleEnabled(int module, bool enabled);
  void setOutputStderr();
  // Appends lines to `path`; false (and the output unchanged) when it cannot be opened.
  bool setOutputFile(const std::string& path);
  // The errno of the first line the output file did not take (a full disk),
  // after which nothing more is written there; 0 while every line was written.
  int fileWriteFailure() const { return fileWriteFailure_.load(std::memory_order_relaxed); }
  void setOutputNone();
  TraceOutput output() const;

  // Watching: with capture on, every written line is also kept in memory.
  void setCapture(bool on);
  std::vector<TraceRecord> captured() const;
  void clearCapture();
  bool hasTrace(const std::string& substring) const;
  std::size_t count(const std::string& substring) const;

  // Level 3, every module on, output to stderr, capture off and empty.
  void resetForTests();

  TraceClient(const TraceClient&) = delete;
  TraceClient& operator=(const TraceClient&) = delete;

 private:
  TraceClient() = default;
  void closeFileLocked();

  std::atomic<int> level_{kDefaultLevel};
  // Fast path for checkValid: most of the time no module is switched off.
  std::atomic<bool> anyModuleOff_{false};
  std::atomic<bool> capture_{false};
  // The output is None: a line is then read only if the capture keeps it.
  // Written under mutex_ with output_, read without it by checkValid.
  std::atomic<bool> outputNone_{false};
  std::atomic<int> fileWriteFailure_{0};  // written under mutex_

  mutable std::mutex mutex_;  // guards everything below
  std::set<int> modulesOff_;
  TraceOutput output_ = TraceOutput::Stderr;
  std::FILE* file_ = nullptr;
  std::vector<TraceRecord> captured_;
};

// Wide text to UTF-8 (code points that cannot be encoded become U+FFFD).
std::string wideToUtf8(const std::wstring& text);

// Traces "Enter <name>" when built and "Leave <name>" when it goes out of scope, at level 2.
class FuncTraceWrapper {
 public:
  FuncTraceWrapper(int module, const char* name);
  ~FuncTraceWrapper();
  FuncTraceWrapper(const FuncTraceWrapper&) = delete;
  FuncTraceWrapper& operator=(const FuncTraceWrapper&) = delete;

 private:
  int module_;
  std::string name_;
};

// Gathers the items of one long trace and writes them as one level-3 line of
// module 16: the prefix followed by each text and its separator, cut at
// kMaxChars. One object belongs to one thread (it is a local of the caller).
// Whether the line will be written is decided when the trace is opened: when
// it will not, nothing is gathered, and callers ask willWrite() before they
// format an item.
class CFMLongTrace {
 public:
  static constexpr std::size_t kMaxChars = 4000;
  static constexpr int kModule = 16;

  explicit CFMLongTrace(const char* prefix);
  // Ignored once the trace is closed, or when it will not be written.
  void append(const std::string& text, const std::string& separator);
  // Writes the line once; later calls do nothing.
  void close();
  // Closes the trace if the owner did not.
  ~CFMLongTrace();
  // The line as it stands (or as it was written); empty when it will not be written.
  std::string text() const { return text_; }
  bool isClosed() const { return closed_; }
  // Level 3 of module 16 was on, and the line read, when the trace was opened.
  bool willWrite() const { return willWrite_; }

  CFMLongTrace(const CFMLongTrace&) = delete;
  CFMLongTrace& operator=(const CFMLongTrace&) = delete;

 private:
  void appendCut(const std::string& piece);
  std::string text_;
  bool willWrite_;
  bool full_ = false;  // an item was cut: nothing more is taken
  bool closed_ = false;
};

}  // namespace Korvufm

// Traces a printf-style message; the arguments are evaluated and formatted only
// when the level and module are switched on and the line is read.
#define FM_TRACE(level, module, ...)                                                                      \
  do {                                                                                                    \
    ::Korvufm::TraceClient* const fmTraceClient_ = ::Korvufm::TraceClient::Instance();                    \
    const int fmTraceLevel_ = (level);                                                                    \
    const int fmTraceModule_ = (module);                                                                  \
    if (fmTraceClient_->checkValid(fmTraceLevel_, fmTraceModule_))                                        \
      fmTraceClient_->trace(fmTraceLevel_, fmTraceModule_, ::Korvufm::TraceClient::setBody(__VA_ARGS__)); \
  } while (0)

// The same for a wide-character format (L"...").
#define FM_WTRACE(level, module, ...)                                                    \
  do {                                                                                   \
    ::Korvufm::TraceClient* const fmTraceClient_ = ::Korvufm::TraceClient::Instance();   \
    const int fmTraceLevel_ = (level);                                                   \
    const int fmTraceModule_ = (module);                                                 \
    if (fmTraceClient_->checkValid(fmTraceLevel_, fmTraceModule_))                       \
      fmTraceClient_->trace(fmTraceLevel_, fmTraceModule_,                               \
                            std::wstring(::Korvufm::TraceClient::setBody(__VA_ARGS__))); \
  } while (0)
