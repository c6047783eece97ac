// Why the database failed, in words a user can act on. The database layer
// keeps the last failure of each of its services (class, native code, text,
// operation); the replay asks the service that failed and words it here.
#pragma once

#include <optional>
#include <string>

#include "host/DbLastFailure.h"

namespace fmcorr {

// The cause of a failure the database layer recorded, such as "the disk is
// full"; empty for none.
std::string dbCauseOf(const std::optional<Korvufmdb::DbFailure>& failure);

// The cause for one native code of the database layer (SQLite result code or
// PostgreSQL SQLSTATE) and its text.
std::string dbCauseOf(const std::string& nativeCode, const std::string& text);

// The URL as messages show it, never with a password; a URL that does not
// read is not repeated.
std::string displayDbUrl(const std::string& url);

}  // namespace fmcorr
