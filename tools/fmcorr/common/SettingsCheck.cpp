// Settings and database URLs checked up front, so that a bad value stops the
// command with its reason instead of leaving a default in place.
#include "common/SettingsCheck.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "host/DbUrl.h"
#include "host/HostEnv.h"
#include "host/ResultCode.h"
#include "host/Settings.h"

namespace ResultCode = Korvufm::ResultCode;

namespace fmcorr {

namespace {

bool isPasswordOption(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "password" || name == "passfile";
}

// The URL with the password after "user:" and the password and passfile
// options taken out, split as DbUrl::parse splits it.
std::string withoutPassword(const std::string& text) {
  const std::size_t scheme = text.find("://");
  if (scheme == std::string::npos) return text;
  const std::size_t start = scheme + 3;
  std::size_t end = text.find_first_of("/?", start);
  if (end == std::string::npos) end = text.size();
  std::string authority = text.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  const std::size_t colon = authority.find(':');
  if (at != std::string::npos && colon < at) authority.erase(colon, at - colon);

  std::string rest = text.substr(end);
  const std::size_t query = rest.find('?');
  if (query != std::string::npos) {
    std::string kept;
    std::istringstream items(rest.substr(query + 1));
    for (std::string item; std::getline(items, item, '&');) {
      if (isPasswordOption(item.substr(0, item.find('=')))) continue;
      kept += (kept.empty() ? "" : "&") + item;
    }
    rest = rest.substr(0, query) + (kept.empty() ? "" : "?" + kept);
  }
  return text.substr(0, start) + authority + rest;
}

}  // namespace

std::string dbUrlProblem(const std::string& source, const std::string& text) {
  DbUrl url;
  std::string problem;
  if (DbUrl::parse(text, url, problem)) return "";
  // Named by its display form only when the password was all that was wrong:
  // any other part of a broken URL might hold it.
  DbUrl stripped;
  std::string ignored;
  const std::string name =
      DbUrl::parse(withoutPassword(text), stripped, ignored) ? " " + stripped.display() : "";
  return source + name + ": " + problem;
}

bool loadSettings(const std::string& configDir, std::vector<std::string>& problems) {
  const std::size_t before = problems.size();
  Korvufm::setLocalStaticCfgPath(configDir);
  Korvufm::CKorvuSettingOP* settings = Korvufm::CKorvuSettingOP::instance();
  if (settings->load(configDir + "/fm_settings.ini") != ResultCode::kSuccess) {
    std::istringstream lines(settings->lastError());
    for (std::string line; std::getline(lines, line);) {
      // The host names the variable only; the URL's display form says more.
      if (line.rfind("FMC_DB_URL:", 0) == 0) {
        const char* fromEnv = std::getenv("FMC_DB_URL");
        line = dbUrlProblem("FMC_DB_URL", fromEnv ? fromEnv : "");
      }
      if (!line.empty()) problems.push_back(line);
    }
    if (problems.size() == before) problems.push_back(configDir + "/fm_settings.ini: cannot be read");
  }
  return problems.size() == before;
}

}  // namespace fmcorr
