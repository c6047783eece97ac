// The trace client, the function scope trace and the long trace.
#include "host/Trace.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <cwchar>

#include "host/HostClock.h"

namespace Korvufm {

namespace {

// Wide formatting has no "how long would it be" answer: grow until it fits,
// up to a bound that no trace line comes near.
constexpr std::size_t kWideBodyLimit = 1 << 20;

// "YYYY-MM-DD HH:MM:SS.mmm" of the host clock, in UTC so that a replay's log
// reads the same on every machine.
std::string timeStamp() {
  const std::int64_t millis = HostClock::instance().nowMillis();
  std::int64_t seconds = millis / 1000;
  std::int64_t ms = millis % 1000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder; borrowing a
  // second keeps the field within 0 to 999. For -1 ms, seconds 0 and ms -1 become -1 and 999,
  // which prints as 23:59:59.999.
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

void appendUtf8(std::string& out, char32_t cp) {
  // Surrogate values and anything above U+10FFFF have no UTF-8 form, so they turn into the
  // replacement character and the output stays valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string wideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char32_t>(text[i]);
    // A 16-bit wchar_t carries surrogate pairs; join them.
    if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. A half without its partner falls through and is replaced by appendUtf8.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    appendUtf8(out, cp);
  }
  return out;
}

TraceClient* TraceClient::Instance() {
  // Never destroyed: objects torn down at exit may still trace.
  static TraceClient* const instance = new TraceClient;
  return instance;
}

// Goes from cheap to dear: atomics first, the mutex only once some module is switched off. A line
// at exactly the set level passes. Do not call this with mutex_ held, as the last step may lock
// it.
bool TraceClient::checkValid(int level, int module) const {
  if (level < level_.load(std::memory_order_relaxed)) return false;
  // No output and no capture: the line would be formatted, locked and dropped.
  if (outputNone_.load(std::memory_order_relaxed) && !capture_.load(std::memory_order_relaxed)) return false;
  if (!anyModuleOff_.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return modulesOff_.count(module) == 0;
}

// The settings can change between the check and the lock, so output_ is read again under the lock,
// which also keeps the lines of different threads from mixing.
void TraceClient::trace(int level, int module, const std::string& body) {
  if (!checkValid(level, module)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (output_ == TraceOutput::Stderr) {
    std::fprintf(stderr, "%s L%d M%d %s\n", timeStamp().c_str(), level, module, body.c_str());
    std::fflush(stderr);
  } else if (output_ == TraceOutput::File && fileWriteFailure_.load(std::memory_order_relaxed) == 0) {
    // A line cut by a full disk is the last one tried: the failure is kept for the owner to report.
    if (std::fprintf(file_, "%s L%d M%d %s\n", timeStamp().c_str(), level, module, body.c_str()) < 0 ||
        std::fflush(file_) != 0) {
      // Zero means "no failure", so an errno left at 0 is stored as EIO. Once set, no further line
      // goes to the file until setOutputFile clears it.
      fileWriteFailure_.store(errno != 0 ? errno : EIO, std::memory_order_relaxed);
    }
  }
  // Capture does not depend on the output: the record is kept even with no output or after a
  // failed file write.
  if (capture_.load(std::memory_order_relaxed)) captured_.push_back({level, module, body});
}

void TraceClient::trace(int level, int module, const std::wstring& body) {
  // Checked here too, so that a dropped line costs no conversion; the narrow overload checks
  // again.
  if (!checkValid(level, module)) return;
  trace(level, module, wideToUtf8(body));
}

std::string TraceClient::setBody(const char* fmt, ...) {
  if (fmt == nullptr) return std::string();
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy, taken before.
  va_copy(again, args);
  const int needed = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string body;
  if (needed > 0) {
    // One extra char for the terminating NUL, cut off again below: "abc" needs 3, is written into
    // 4 and ends as 3. A format error gives a negative length and an empty body.
    body.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(&body[0], body.size(), fmt, again);
    body.resize(static_cast<std::size_t>(needed));
  }
  va_end(again);
  return body;
}

std::wstring TraceClient::setBody(const wchar_t* fmt, ...) {
  if (fmt == nullptr) return std::wstring();
  // Twelve doublings lead from 256 to the limit of 1048576; that size is still tried before the
  // method gives up with an empty body.
  std::wstring body(256, L'\0');
  while (true) {
    va_list args;
    // Restarted on each round, because vswprintf uses up the argument list.
    va_start(args, fmt);
    const int written = std::vswprintf(&body[0], body.size(), fmt, args);
    va_end(args);
    if (written >= 0) {
      body.resize(static_cast<std::size_t>(written));
      return body;
    }
    // -1 means "too small" or "cannot be converted"; the bound ends the second case.
    if (body.size() >= kWideBodyLimit) return std::wstring();
    body.resize(body.size() * 2);
  }
}

void TraceClient::setLevel(int level) { level_.store(level, std::memory_order_relaxed); }

int TraceClient::getLevel() const { return level_.load(std::memory_order_relaxed); }

// Only switched-off modules are listed, so a module never named here is on. The flag is stored
// under the same lock as the set, so it matches the set's last change.
void TraceClient::setModuleEnabled(int module, bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (enabled)
    modulesOff_.erase(module);
  else
    modulesOff_.insert(module);
  anyModuleOff_.store(!modulesOff_.empty(), std::memory_order_release);
}

// The caller holds mutex_. Clearing file_ keeps a later call from closing the same file twice.
void TraceClient::closeFileLocked() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void TraceClient::setOutputStderr() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeFileLocked();
  output_ = TraceOutput::Stderr;
  outputNone_.store(false, std::memory_order_relaxed);
}

bool TraceClient::setOutputFile(const std::string& path) {
  // Opened before the old output is touched: when this fails, tracing goes on where it went
  // before.
  std::FILE* const file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  closeFileLocked();
  file_ = file;
  fileWriteFailure_.store(0, std::memory_order_relaxed);
  output_ = TraceOutput::File;
  outputNone_.store(false, std::memory_order_relaxed);
  return true;
}

void TraceClient::setOutputNone() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeFileLocked();
  output_ = TraceOutput::None;
  // Mirrors output_ for checkValid, which reads it without the lock; whoever changes output_ must
  // change both.
  outputNone_.store(true, std::memory_order_relaxed);
}

TraceOutput TraceClient::output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

void TraceClient::setCapture(bool on) { capture_.store(on, std::memory_order_relaxed); }

std::vector<TraceRecord> TraceClient::captured() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return captured_;
}

void TraceClient::clearCapture() {
  std::lock_guard<std::mutex> lock(mutex_);
  captured_.clear();
}

bool TraceClient::hasTrace(const std::string& substring) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const TraceRecord& r : captured_)
    if (r.text.find(substring) != std::string::npos) return true;
  return false;
}

// Counts records, not occurrences: a record that holds the substring twice adds one.
std::size_t TraceClient::count(const std::string& substring) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (const TraceRecord& r : captured_)
    if (r.text.find(substring) != std::string::npos) ++n;
  return n;
}

void TraceClient::resetForTests() {
  setLevel(kDefaultLevel);
  setCapture(false);
  // The two setters above touch only atomics and need no lock. The output is reset by hand below
  // because setOutputStderr would lock mutex_ a second time.
  std::lock_guard<std::mutex> lock(mutex_);
  modulesOff_.clear();
  anyModuleOff_.store(false, std::memory_order_release);
  closeFileLocked();
  output_ = TraceOutput::Stderr;
  outputNone_.store(false, std::memory_order_relaxed);
  captured_.clear();
}

FuncTraceWrapper::FuncTraceWrapper(int module, const char* name)
    : module_(module), name_(name != nullptr ? name : "") {
  FM_TRACE(TRACE_LEVEL_DETAIL, module_, "Enter %s", name_.c_str());
}

FuncTraceWrapper::~FuncTraceWrapper() { FM_TRACE(TRACE_LEVEL_DETAIL, module_, "Leave %s", name_.c_str()); }

CFMLongTrace::CFMLongTrace(const char* prefix)
    : willWrite_(TraceClient::Instance()->checkValid(TRACE_LEVEL_INFO, kModule)) {
  // Every settlement opens one: the prefix is copied only for a line that is written.
  if (willWrite_) appendCut(prefix != nullptr ? prefix : "");
}

// Keeps text_ at kMaxChars bytes or fewer. With 2 bytes of room, a piece of 61 C3 A9 would be cut
// before A9, a continuation byte; the cut moves back to 1, only 61 is kept, and full_ refuses all
// later pieces.
void CFMLongTrace::appendCut(const std::string& piece) {
  if (!willWrite_ || full_) return;
  const std::size_t room = kMaxChars - text_.size();
  if (piece.size() <= room) {
    text_ += piece;
    return;
  }
  // Cut before a UTF-8 continuation byte, never inside a character; nothing
  // follows a cut, so a separator never stands after half an item.
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80) --cut;
  text_.append(piece, 0, cut);
  full_ = true;
}

void CFMLongTrace::append(const std::string& text, const std::string& separator) {
  if (closed_) return;
  appendCut(text);
  appendCut(separator);
}

// Writes at most once: closed_ turns a second call, and the destructor after an explicit close,
// into a no-op. A line begun while tracing was on can still be dropped, since trace() checks the
// settings again.
void CFMLongTrace::close() {
  if (closed_) return;
  closed_ = true;
  if (willWrite_) TraceClient::Instance()->trace(TRACE_LEVEL_INFO, kModule, text_);
}

CFMLongTrace::~CFMLongTrace() { close(); }

}  // namespace Korvufm
