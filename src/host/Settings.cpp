// The FM server's settings read from fm_settings.ini (inih), the maintenance
// switch and the service flag.
#include "host/Settings.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "host/DbUrl.h"
#include "host/HostEnv.h"
#include "host/ResultCode.h"

namespace Korvufm {

namespace {

struct Problem {
  int line;
  std::string text;
};

// What the parser callbacks share. inih goes on past errors but names only
// the first, so the reader keeps every line and the handler marks the lines
// it was given: a line neither handed over nor blank, comment or [section] is
// one inih could not read. The reader hands over one whole line per call.
struct ParseState {
  std::FILE* file = nullptr;
  std::string dir;  // the settings file's, which a relative SQLite file is under
  CKorvuSettingOP::Values* values = nullptr;
  std::vector<std::string> lines;  // as read, line 1 first
  std::vector<bool> handled;       // the handler saw the line, or it is already reported
  bool lineTooLong = false;        // the current line did not fit inih's buffer
  std::size_t bytes = 0;           // read so far
  bool tooLarge = false;           // more than kMostSettingsBytes, so not read on
  std::vector<Problem> problems;
};

// Settings are a few lines; an endless file (a device) is not read for ever.
constexpr std::size_t kMostSettingsBytes = std::size_t{1} << 20;

// Reads like fgets, counting every byte read (a NUL byte too, which fgets
// would hide) against kMostSettingsBytes.
bool nextByte(ParseState& state, int& c) {
  c = std::fgetc(state.file);
  if (c == EOF) return false;
  if (++state.bytes > kMostSettingsBytes) {
    state.tooLarge = true;
    return false;
  }
  return true;
}

char* readLine(char* buffer, int size, void* stream) {
  auto* state = static_cast<ParseState*>(stream);
  int length = 0, c = 0;
  while (length < size - 1 && nextByte(*state, c)) {
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (state->tooLarge || length == 0) return nullptr;
  buffer[length] = '\0';
  state->lines.emplace_back(buffer);
  state->handled.push_back(false);
  state->lineTooLong = false;
  if (buffer[length - 1] != '\n' && !std::feof(state->file)) {
    // Drop the rest of the line so that it is not read as a line of its own.
    state->lineTooLong = true;
    state->handled.back() = true;
    while (nextByte(*state, c) && c != '\n') {
    }
    if (state->tooLarge) return nullptr;
    state->problems.push_back({static_cast<int>(state->lines.size()),
                               "line longer than " + std::to_string(size - 2) + " characters"});
  }
  return buffer;
}

bool isBlankCommentOrSection(std::string line) {
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a byte-order mark
  const auto first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return true;
  const char c = line[first];
  return c == ';' || c == '#' || (c == '[' && line.find(']', first) != std::string::npos);
}

bool parseLong(const char* text, long low, long high, long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Empty when the URL may be used; otherwise why not (never repeating the URL,
// which might hold a password).
std::string checkDbUrl(const std::string& url) {
  DbUrl parsed;
  std::string problem;
  return DbUrl::parse(url, parsed, problem) ? "" : problem;
}

// Applies one name = value line; an empty result means it was accepted.
std::string applySetting(CKorvuSettingOP::Values& values, const std::string& dir, const std::string& section,
                         const std::string& name, const char* value) {
  struct NumberKey {
    const char* section;
    const char* name;
    long low, high;
  };
  static const NumberKey kNumbers[] = {
      {"correlation", "engine_count", 1, 5},
      {"correlation", "engine_class_type", 0, 1},
      {"correlation", "record_limit", 1, INT32_MAX},
      {"trace", "level", 0, INT_MAX},
  };
  for (const NumberKey& key : kNumbers) {
    if (section != key.section || name != key.name) continue;
    long number = 0;
    if (!parseLong(value, key.low, key.high, number)) {
      const std::string upTo = key.high >= INT32_MAX ? std::string(" up") : " to " + std::to_string(key.high);
      return name + ": '" + value + "' is not a whole number from " + std::to_string(key.low) + upTo;
    }
    if (name == "engine_count") values.engineCount = number;
    if (name == "engine_class_type") values.engineClassType = number;
    if (name == "record_limit") {
      values.recordLimit = number;
      values.hasRecordLimit = true;
    }
    if (name == "level") values.traceLevel = static_cast<int>(number);
    return "";
  }
  if (section == "database" && name == "url") {
    const std::string problem = checkDbUrl(value);
    if (problem.empty()) values.dbUrl = DbUrl::withSqliteFileUnder(value, dir);
    return problem.empty() ? "" : "url: " + problem;
  }
  if (section == "trace" && name == "file") {
    values.traceFile = value;
    return "";
  }
  if (section.empty()) return "'" + name + "' outside any section";
  if (section == "correlation" || section == "database" || section == "trace") {
    return "unknown key '" + name + "' in [" + section + "]";
  }
  return "";  // another service's section
}

int onSetting(void* user, const char* section, const char* name, const char* value) {
  auto* state = static_cast<ParseState*>(user);
  if (state->lineTooLong) return 0;  // already reported
  state->handled.back() = true;
  const std::string problem = applySetting(*state->values, state->dir, section, name, value);
  if (problem.empty()) return 1;
  state->problems.push_back({static_cast<int>(state->lines.size()), problem});
  return 0;
}

}  // namespace

CKorvuSettingOP* CKorvuSettingOP::instance() {
  static CKorvuSettingOP settings;
  return &settings;
}

// A relative SQLite file, the default's too, lies beside the settings file:
// a server's store is then where its configuration is, whichever directory
// the process runs in. URLs from the environment or a setter (a command
// line's) stay relative to the working directory, as their user expects.
CKorvuSettingOP::Values CKorvuSettingOP::defaultsFor(const std::string& dir) {
  Values values;
  values.dbUrl = DbUrl::withSqliteFileUnder(values.dbUrl, dir);
  return values;
}

long CKorvuSettingOP::loadLocked(const std::string& file) {
  m_bLoaded = true;
  ParseState state;
  state.dir = std::filesystem::path(file).parent_path().string();
  m_values = defaultsFor(state.dir);
  m_strLastError.clear();
  state.file = std::fopen(file.c_str(), "r");
  if (!state.file) {
    m_strLastError = file + ": cannot be read: " + std::strerror(errno);
    applyEnvironmentDbUrl();
    return ResultCode::kFailed;
  }
  Values parsed = defaultsFor(state.dir);
  state.values = &parsed;
  const int firstError = ini_parse_stream(readLine, &state, onSetting, &state);
  const bool readFailed = std::ferror(state.file) != 0;  // a directory opens but does not read
  const int readErrno = errno;
  std::fclose(state.file);
  if (readFailed) {
    m_strLastError = file + ": cannot be read: " + std::strerror(readErrno);
    applyEnvironmentDbUrl();
    return ResultCode::kFailed;
  }
  if (state.tooLarge) {
    m_strLastError = file + ": larger than " + std::to_string(kMostSettingsBytes) +
                     " bytes (1 MiB), the most a settings file may hold";
    applyEnvironmentDbUrl();
    return ResultCode::kFailed;
  }

  for (size_t i = 0; i < state.lines.size(); ++i) {
    if (!state.handled[i] && !isBlankCommentOrSection(state.lines[i])) {
      state.problems.push_back({static_cast<int>(i + 1), "not a 'name = value' line or a [section]"});
    }
  }
  if (firstError != 0 && state.problems.empty()) {
    // Something inih refused for reasons of its own.
    state.problems.push_back({std::max(firstError, 0), "not readable"});
  }
  std::stable_sort(state.problems.begin(), state.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  for (const Problem& problem : state.problems) {
    if (!m_strLastError.empty()) m_strLastError += '\n';
    m_strLastError += file + ":" + std::to_string(problem.line) + ": " + problem.text;
  }
  m_values = std::move(parsed);
  return applyEnvironmentDbUrl() && state.problems.empty() ? ResultCode::kSuccess : ResultCode::kFailed;
}

// The environment names the database for a whole run (tests, a second server
// on the same configuration) without editing the file, and whether or not
// the file reads. False, with the problem added, when its URL is refused.
bool CKorvuSettingOP::applyEnvironmentDbUrl() {
  const char* url = std::getenv("FMC_DB_URL");
  if (!url) return true;
  const std::string problem = checkDbUrl(url);
  if (problem.empty()) {
    m_values.dbUrl = url;
    return true;
  }
  m_strLastError += std::string(m_strLastError.empty() ? "" : "\n") + "FMC_DB_URL: " + problem;
  return false;
}

void CKorvuSettingOP::ensureLoadedLocked() {
  if (m_bLoaded) return;
  std::string dir;
  getLocalStaticCfgPath(dir);
  loadLocked(dir + "fm_settings.ini");
}

long CKorvuSettingOP::load(const std::string& file) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return loadLocked(file);
}

const std::string& CKorvuSettingOP::lastError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strLastError;
}

long CKorvuSettingOP::getCorEngineNum() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  return m_values.engineCount;
}

long CKorvuSettingOP::getCorEngineClassType() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  return m_values.engineClassType;
}

long CKorvuSettingOP::getCurAlmMaxRecordNum(long& limit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  if (!m_values.hasRecordLimit) return ResultCode::kFailed;
  limit = m_values.recordLimit;
  return ResultCode::kSuccess;
}

std::string CKorvuSettingOP::getDbUrl() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  return m_values.dbUrl;
}

int CKorvuSettingOP::getTraceLevel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  return m_values.traceLevel;
}

std::string CKorvuSettingOP::getTraceFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  return m_values.traceFile;
}

void CKorvuSettingOP::setCorEngineNum(long num) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  m_values.engineCount = num;
}

void CKorvuSettingOP::setCorEngineClassType(long type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  m_values.engineClassType = type;
}

void CKorvuSettingOP::setCurAlmMaxRecordNum(long limit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  m_values.recordLimit = limit;
  m_values.hasRecordLimit = true;
}

void CKorvuSettingOP::clearRecordLimit() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  m_values.hasRecordLimit = false;
  m_values.recordLimit = 0;
}

void CKorvuSettingOP::setDbUrl(std::string url) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  m_values.dbUrl = std::move(url);
}

void CKorvuSettingOP::setTraceLevel(int level) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  m_values.traceLevel = level;
}

void CKorvuSettingOP::setTraceFile(std::string file) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ensureLoadedLocked();
  m_values.traceFile = std::move(file);
}

void CKorvuSettingOP::resetForTests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bLoaded = false;
  m_values = Values{};
  m_strLastError.clear();
}

CCorrelateMaintain* CCorrelateMaintain::Instance() {
  static CCorrelateMaintain maintain;
  return &maintain;
}

CFMServiceFlag* CFMServiceFlag::instance() {
  static CFMServiceFlag flag;
  return &flag;
}

}  // namespace Korvufm
