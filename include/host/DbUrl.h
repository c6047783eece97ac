// A database URL of the server settings: "sqlite:PATH" (PATH may end in
// "?mode=ro" for a read-only store, ":memory:" for a private in-memory one) or
// "postgresql://[user@]host[:port][/database][?option=value&...]" (an IPv6
// host in brackets, "[::1]", and shown so in messages). URLs
// never hold the password; it comes from the environment.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class DbBackend { Sqlite, Postgresql };

struct DbUrl {
  DbBackend backend = DbBackend::Sqlite;
  // SQLite
  std::string path;
  bool readOnly = false;
  // PostgreSQL
  std::string host;
  std::string port;
  std::string database;
  std::string user;
  std::vector<std::pair<std::string, std::string>> options;  // libpq connection options

  bool inMemory() const { return backend == DbBackend::Sqlite && path == ":memory:"; }
  // The URL for traces and messages.
  std::string display() const;
  // The SOCI connection string; the password, when not empty, is added here only.
  std::string connectString(const std::string& password) const;

  // False with the reason when `text` is not a usable URL; the reason never
  // repeats the text, which might hold a password.
  static bool parse(const std::string& text, DbUrl& url, std::string& problem);
};
