// Why the database failed, in words a user can act on. The database layer
// catches its exceptions and traces them (class, native code, text); the
// replay keeps those traces in the trace capture and reads the latest here.
#pragma once

#include <string>

namespace fmcorr {

// Keeps traced failures from now on (the trace capture is switched on).
void watchDbFailures();
// The cause of the latest failure traced since the last call, such as "the
// disk is full"; empty when none was traced. Forgets what was traced.
std::string takeDbFailureCause();
// Forgets what was traced (the capture would otherwise grow with every trace).
void forgetDbFailures();

// The cause for one native code of the database layer (SQLite result code or
// PostgreSQL SQLSTATE) and its text.
std::string dbCauseOf(const std::string& nativeCode, const std::string& text);

// The URL as messages show it, never with a password; a URL that does not
// read is not repeated.
std::string displayDbUrl(const std::string& url);

}  // namespace fmcorr
