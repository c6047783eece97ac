// The cause of a database failure from the database layer's traces.
#include "common/DbFailure.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "host/DbUrl.h"
#include "host/Trace.h"

namespace fmcorr {

namespace {

using Korvufm::TraceClient;

const char* const kUnreachable = "the database is unreachable";
const char* const kLocked = "the database is locked by another process";
const char* const kDiskFull = "the disk is full";
const char* const kReadOnly = "the database is read-only";
const char* const kRefusedValues = "the database refused the values";
const char* const kRefusedStatement = "the database refused the statement";
const char* const kNoAnswer = "the database server did not answer in time";
const char* const kNotOpened = "the database could not be opened";

bool holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// SQLite's primary result codes.
std::string sqliteCause(int code) {
  switch (code & 0xff) {
    case 13:
      return kDiskFull;
    case 5:
    case 6:
      return kLocked;
    case 8:
      return kReadOnly;
    case 3:
      return "access to the database file is denied";
    case 14:
      return "the database file cannot be opened";
    case 10:
      return "the disk could not be read or written";
    case 11:
    case 26:
      return "the file is damaged or not a database";
    case 7:
      return "out of memory";
    case 18:
    case 19:
    case 20:
      return kRefusedValues;
    default:
      return kRefusedStatement;
  }
}

// PostgreSQL's SQLSTATE, by class where the class says enough.
std::string postgresqlCause(const std::string& state) {
  if (state == "53100") return kDiskFull;
  if (state == "53200") return "the database server is out of memory";
  if (state == "53300") return "the database server refused: too many connections";
  if (state == "55P03" || state == "40P01") return kLocked;
  if (state == "25006") return kReadOnly;
  if (state == "3D000") return "the database does not exist";
  if (state == "57014") return kNoAnswer;
  const std::string stateClass = state.substr(0, 2);
  if (stateClass == "08" || stateClass == "57") return kUnreachable;
  if (stateClass == "28") return "the database server refused the login";
  if (stateClass == "23" || stateClass == "22") return kRefusedValues;
  if (stateClass == "42") return kRefusedStatement;
  return "";
}

// What a text says when no code does.
std::string textCause(const std::string& text) {
  if (holds(text, "locked") || holds(text, "busy")) return kLocked;
  if (holds(text, "disk is full") || holds(text, "No space left")) return kDiskFull;
  if (holds(text, "read-only") || holds(text, "readonly")) return kReadOnly;
  if (holds(text, "password authentication failed")) return "the database server refused the login";
  if (holds(text, "timeout expired") || holds(text, "statement timeout") || holds(text, "did not answer"))
    return kNoAnswer;
  if (holds(text, "connect") || holds(text, "connection") || holds(text, "server closed"))
    return kUnreachable;
  return "";
}

}  // namespace

std::string dbCauseOf(const std::string& nativeCode, const std::string& text) {
  std::string cause;
  if (!nativeCode.empty() && std::isdigit(static_cast<unsigned char>(nativeCode[0])) &&
      nativeCode.find_first_not_of("0123456789") == std::string::npos && nativeCode.size() < 5) {
    cause = sqliteCause(std::atoi(nativeCode.c_str()));
  } else if (nativeCode.size() == 5) {
    cause = postgresqlCause(nativeCode);
  }
  // A lost connection comes with whatever code the statement had.
  if (cause.empty() || cause == kRefusedStatement) {
    const std::string fromText = textCause(text);
    if (!fromText.empty()) cause = fromText;
  }
  return cause.empty() ? kRefusedStatement : cause;
}

void watchDbFailures() {
  TraceClient::Instance()->clearCapture();
  TraceClient::Instance()->setCapture(true);
}

void forgetDbFailures() { TraceClient::Instance()->clearCapture(); }

std::string takeDbFailureCause() {
  const std::vector<Korvufm::TraceRecord> traced = TraceClient::Instance()->captured();
  TraceClient::Instance()->clearCapture();
  bool noConnection = false;
  for (auto record = traced.rbegin(); record != traced.rend(); ++record) {
    if (record->level < Korvufm::TRACE_LEVEL_ERROR) continue;
    const std::string& text = record->text;
    // "<context> SAException(<native code>): <text>", as CFMDBTools::showDBErrMsg writes it.
    const std::size_t open = text.find(" SAException(");
    if (open != std::string::npos) {
      const std::size_t codeAt = open + 13;
      const std::size_t close = text.find("): ", codeAt);
      if (close == std::string::npos) continue;
      const std::string cause = dbCauseOf(text.substr(codeAt, close - codeAt), text.substr(close + 3));
      // Creating the tables binds no values: a key conflict there is the statement's.
      if (cause == kRefusedValues && holds(text, "CDBMaintain::Init")) return kRefusedStatement;
      return cause;
    }
    // Said after the pool could not be opened: the reason is traced before it.
    if (holds(text, "Get database connection fail") || holds(text, "no database connection")) {
      noConnection = true;
      continue;
    }
    if (holds(text, "CDBMaintain::Init")) {
      const std::string cause = textCause(text);
      return cause.empty() ? kNotOpened : cause;
    }
  }
  return noConnection ? kNotOpened : "";
}

std::string displayDbUrl(const std::string& text) {
  DbUrl url;
  std::string problem;
  return DbUrl::parse(text, url, problem) ? url.display() : std::string("the database URL given");
}

}  // namespace fmcorr
