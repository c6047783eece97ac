// The cause of a database failure from what the database layer recorded of it.
#include "common/DbFailure.h"

#include <cctype>
#include <cstdlib>

#include "host/DbUrl.h"

namespace fmcorr {

namespace {

// dbCauseOf compares causes with kRefusedStatement and kRefusedValues by content, so the functions
// below return these constants rather than their own spelling of the same cause.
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
  // An extended result code carries its primary code in the low byte: 2067, a unique constraint,
  // gives 2067 & 0xff = 19 and so refused values.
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
  // Single states are tested before their class: 57014, a cancelled query, would otherwise fall
  // under class 57 and read as unreachable.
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
  // Empty leaves the decision to the text of the failure.
  return "";
}

// What a text says when no code does.
std::string textCause(const std::string& text) {
  // The first match wins and case counts. The broad connection words come last, because a login or
  // timeout message often mentions the connection too: "connection to server failed: timeout
  // expired" is no answer, not unreachable.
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
  // The form of the code tells the databases apart: one to four digits go to sqliteCause, five
  // characters of any kind to postgresqlCause. So 787 is read as a SQLite code and 53100 as a
  // SQLSTATE. The length limit also keeps atoi within range, and the cast keeps a negative char
  // out of isdigit.
  if (!nativeCode.empty() && std::isdigit(static_cast<unsigned char>(nativeCode[0])) &&
      nativeCode.find_first_not_of("0123456789") == std::string::npos && nativeCode.size() < 5) {
    cause = sqliteCause(std::atoi(nativeCode.c_str()));
  } else if (nativeCode.size() == 5) {
    cause = postgresqlCause(nativeCode);
  }
  // A lost connection comes with whatever code the statement had.
  if (cause.empty() || cause == kRefusedStatement) {
    // The general wording gives way to a cause found in the text, while a specific cause from the
    // code stands.
    const std::string fromText = textCause(text);
    if (!fromText.empty()) cause = fromText;
  }
  return cause.empty() ? kRefusedStatement : cause;
}

// Empty means that no failure was recorded; a recorded one gets some wording on each path, so a
// caller can test for empty.
std::string dbCauseOf(const std::optional<Korvufmdb::DbFailure>& failure) {
  if (!failure) return "";
  if (failure->operation == Korvufmdb::kOpenReadingUrl) {  // the database was not asked
    // The native code is ignored here, and the fallback speaks of opening because no statement was
    // run.
    const std::string cause = textCause(failure->text);
    return cause.empty() ? kNotOpened : cause;
  }
  const std::string cause = dbCauseOf(failure->nativeCode, failure->text);
  // Creating the tables binds no values: a key conflict there is the statement's.
  if (cause == kRefusedValues && failure->operation == Korvufmdb::kOpenCreatingTables)
    return kRefusedStatement;
  return cause;
}

std::string displayDbUrl(const std::string& text) {
  DbUrl url;
  std::string problem;
  // A password cannot be picked out of text that does not parse, so a fixed phrase takes its
  // place.
  return DbUrl::parse(text, url, problem) ? url.display() : std::string("the database URL given");
}

}  // namespace fmcorr
