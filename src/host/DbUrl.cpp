// Parsing database URLs and turning them into SOCI connection strings.
#include "host/DbUrl.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

bool isOptionName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!std::islower(c) && c != '_') return false;
  }
  return true;
}

// "%41" and friends; false on a broken escape.
bool percentDecode(const std::string& text, std::string& decoded) {
  decoded.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return false;
    }
    decoded += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
    i += 2;
  }
  return true;
}

// Every byte but the URI's unreserved ones as %XX, so no value holds a blank
// (in any locale), a quote, '&' or '='.
std::string percentEncode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    }
  }
  return encoded;
}

// A whole number from 0 to `limit`, written in decimal digits only.
bool readCount(const std::string& text, long limit, long& value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long long number = std::stoll(text);
  if (number > limit) return false;
  value = static_cast<long>(number);
  return true;
}

// "name=value&name=value" into its pairs; false when an item is not name=value.
bool splitQuery(const std::string& query, std::vector<std::pair<std::string, std::string>>& items) {
  items.clear();
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || !isOptionName(item.substr(0, equals))) return false;
    items.emplace_back(item.substr(0, equals), item.substr(equals + 1));
    start = end + 1;
  }
  return true;
}

bool parseSqlite(const std::string& rest, DbUrl& url, std::string& problem) {
  url.backend = DbBackend::Sqlite;
  url.path = rest;
  // Options follow the last '?' when what follows reads as options; a '?'
  // elsewhere is part of the file name.
  const std::size_t queryAt = rest.rfind('?');
  std::vector<std::pair<std::string, std::string>> items;
  if (queryAt != std::string::npos && splitQuery(rest.substr(queryAt + 1), items)) {
    url.path.resize(queryAt);
    for (const auto& item : items) {
      if (item.first == "mode") {
        if (item.second != "ro") {
          problem = "mode may only be ro";
          return false;
        }
        url.readOnly = true;
      } else if (item.first == "busy_timeout_ms") {
        if (!readCount(item.second, 2147483647L, url.busyTimeoutMs)) {
          problem = "busy_timeout_ms is not a number of milliseconds";
          return false;
        }
      } else {
        problem = "unknown SQLite URL option " + item.first + " (mode, busy_timeout_ms)";
        return false;
      }
    }
  }
  if (url.path.empty()) {
    problem = "sqlite: URL without a file name";
    return false;
  }
  if (url.path.find('"') != std::string::npos) {
    problem = "the SQLite file name holds a double quote";
    return false;
  }
  return true;
}

bool parsePostgres(const std::string& rest, DbUrl& url, std::string& problem) {
  url.backend = DbBackend::Postgresql;
  std::string authority = rest;
  std::string path;
  std::string query;
  const std::size_t queryAt = authority.find('?');
  if (queryAt != std::string::npos) {
    query = authority.substr(queryAt + 1);
    authority.resize(queryAt);
  }
  const std::size_t slash = authority.find('/');
  if (slash != std::string::npos) {
    path = authority.substr(slash + 1);
    authority.resize(slash);
  }
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string userInfo = authority.substr(0, at);
    if (userInfo.find(':') != std::string::npos) {
      problem = "the URL holds a password; give it in FMC_DB_PASSWORD instead";
      return false;
    }
    if (!percentDecode(userInfo, url.user)) {
      problem = "broken %-escape in the user name";
      return false;
    }
    authority = authority.substr(at + 1);
  }
  std::string portText;
  bool hasPort = false;
  if (!authority.empty() && authority[0] == '[') {
    // An IPv6 address is written in brackets, as its colons would read as a port's.
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) {
      problem = "the host's [ is not closed by ]";
      return false;
    }
    const std::string after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') {
      problem = "after the host's ] only :port may follow";
      return false;
    }
    hasPort = !after.empty();
    if (hasPort) portText = after.substr(1);
    authority = authority.substr(1, close - 1);
  } else {
    const std::size_t colon = authority.find(':');
    hasPort = colon != std::string::npos;
    if (hasPort) {
      portText = authority.substr(colon + 1);
      authority.resize(colon);
    }
  }
  if (hasPort) {
    if (portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos) {
      problem = "the port is not a number";
      return false;
    }
    url.port = portText;
  }
  url.host = authority;
  if (url.host.empty()) {
    problem = "postgresql:// URL without a host";
    return false;
  }
  if (!percentDecode(path, url.database)) {
    problem = "broken %-escape in the database name";
    return false;
  }
  std::size_t start = 0;
  while (!query.empty() && start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    const std::size_t equals = item.find('=');
    std::string value;
    const std::string name = item.substr(0, equals);
    std::string lowered = name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "password" || lowered == "passfile") {
      problem = "the URL holds a password; give it in FMC_DB_PASSWORD instead";
      return false;
    }
    if (equals == std::string::npos || !isOptionName(name) ||
        !percentDecode(item.substr(equals + 1), value)) {
      problem = "URL option is not name=value";
      return false;
    }
    long number = 0;
    if (name == "statement_timeout") {
      // The server's own setting, handed to it when connecting.
      if (!readCount(value, 2147483647L, url.statementTimeoutMs)) {
        problem = "statement_timeout is not a number of milliseconds";
        return false;
      }
      start = end + 1;
      continue;
    }
    if (name == "connect_timeout" && !readCount(value, 2147483647L, number)) {
      problem = "connect_timeout is not a number of seconds";
      return false;
    }
    url.options.emplace_back(name, value);
    start = end + 1;
  }
  return true;
}

}  // namespace

bool DbUrl::parse(const std::string& text, DbUrl& url, std::string& problem) {
  url = DbUrl{};
  if (text.rfind("sqlite:", 0) == 0) return parseSqlite(text.substr(7), url, problem);
  for (const char* scheme : {"postgresql://", "postgres://"}) {
    const std::string prefix = scheme;
    if (text.rfind(prefix, 0) == 0) return parsePostgres(text.substr(prefix.size()), url, problem);
  }
  problem = "neither sqlite:PATH nor postgresql://...";
  return false;
}

std::string DbUrl::withSqliteFileUnder(const std::string& text, const std::string& dir) {
  DbUrl url;
  std::string problem;
  if (!parse(text, url, problem) || url.backend != DbBackend::Sqlite || url.inMemory()) return text;
  const std::filesystem::path file(url.path);
  if (file.is_absolute()) return text;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::absolute(dir.empty() ? "." : dir, error);
  if (error) return text;
  // The options follow the file name as written.
  const std::string options = text.substr(std::string("sqlite:").size() + url.path.size());
  return "sqlite:" + (base / file).lexically_normal().string() + options;
}

std::string DbUrl::display() const {
  if (backend == DbBackend::Sqlite) return "sqlite:" + path + (readOnly ? "?mode=ro" : "");
  std::string text = "postgresql://";
  if (!user.empty()) text += user + "@";
  text += host.find(':') == std::string::npos ? host : "[" + host + "]";
  if (!port.empty()) text += ":" + port;
  if (!database.empty()) text += "/" + database;
  return text;
}

std::string DbUrl::connectString(const std::string& password) const {
  if (backend == DbBackend::Sqlite) {
    // SOCI's SQLite backend takes a double-quoted value (paths with spaces).
    // The busy time-out is set in milliseconds once the store is open (SOCI's
    // "timeout" counts whole seconds).
    std::string text = "db=\"" + path + "\"";
    if (readOnly) text += " readonly=1";
    return text;
  }
  // libpq's URI form with every value a query parameter. SOCI 4.0 splits a
  // connect string at blanks to find options of its own and joins the pieces
  // again without their quotes, so a quoted value holding a blank (a password)
  // falls apart; a string without blanks or double quotes that holds an '='
  // reaches libpq as written, and percent-encoding carries any character.
  std::string text = "postgresql://?host=" + percentEncode(host);
  if (!port.empty()) text += "&port=" + port;
  if (!database.empty()) text += "&dbname=" + percentEncode(database);
  if (!user.empty()) text += "&user=" + percentEncode(user);
  bool hasTimeout = false;
  for (const auto& option : options) {
    text += "&" + option.first + "=" + percentEncode(option.second);
    hasTimeout = hasTimeout || option.first == "connect_timeout";
  }
  if (!hasTimeout) text += "&connect_timeout=" + std::to_string(kDefaultConnectTimeoutS);
  // The server's notices ("already exists, skipping") are not worth a line on stderr.
  text += "&options=" + percentEncode("-c client_min_messages=warning -c statement_timeout=" +
                                      std::to_string(statementTimeoutMs));
  if (!password.empty()) text += "&password=" + percentEncode(password);
  return text;
}
