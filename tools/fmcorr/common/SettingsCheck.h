// The server settings a command runs with, checked before anything is opened:
// every problem of fm_settings.ini, FMC_DB_URL and --db is bad input.
#pragma once

#include <string>
#include <vector>

namespace fmcorr {

// Loads <configDir>/fm_settings.ini into the host's settings (FMC_DB_URL
// over the file's URL). False with one line per problem ("file:line: ...",
// or naming FMC_DB_URL) when the file or the variable is bad.
bool loadSettings(const std::string& configDir, std::vector<std::string>& problems);

// Why the database URL `text` cannot be used, starting with `source` and the
// URL's display form without any password; empty when it can be used. The
// password is never repeated.
std::string dbUrlProblem(const std::string& source, const std::string& text);

}  // namespace fmcorr
