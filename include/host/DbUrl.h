// A database URL of the server settings: "sqlite:PATH[?option=value&...]"
// (PATH ":memory:" for a private in-memory store) or
// "postgresql://[user@]host[:port][/database][?option=value&...]" (an IPv6
// host in brackets, "[::1]", and shown so in messages). URLs never hold the
// password; it comes from the environment.
//
// SQLite options: mode=ro (a read-only store), busy_timeout_ms (how long a
// statement waits for another process's lock, default 5000). PostgreSQL
// options: statement_timeout (ms the server lets a statement run, waits for
// locks included, default 30000; 0 for no limit) and any of libpq's
// (connect_timeout in seconds, default 5; sslmode; ...).
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class DbBackend { Sqlite, Postgresql };

struct DbUrl {
  DbBackend backend = DbBackend::Sqlite;
  static constexpr long kDefaultBusyTimeoutMs = 5000;
  static constexpr long kDefaultStatementTimeoutMs = 30000;
  static constexpr long kDefaultConnectTimeoutS = 5;
  // How long past the statement time-out an answer is still waited for.
  static constexpr long kAnswerGraceMs = 1000;

  // SQLite
  std::string path;
  bool readOnly = false;
  long busyTimeoutMs = kDefaultBusyTimeoutMs;
  // PostgreSQL
  std::string host;
  std::string port;
  std::string database;
  std::string user;
  std::vector<std::pair<std::string, std::string>> options;  // libpq connection options
  long statementTimeoutMs = kDefaultStatementTimeoutMs;

  bool inMemory() const { return backend == DbBackend::Sqlite && path == ":memory:"; }
  // How long a call waits for the PostgreSQL server's answer before its
  // connection is given up: the server ends a statement past its time-out
  // itself, unless it has stopped answering. 0: for ever (SQLite, or no limit).
  long answerTimeoutMs() const {
    return backend == DbBackend::Postgresql && statementTimeoutMs > 0 ? statementTimeoutMs + kAnswerGraceMs
                                                                      : 0;
  }
  // The URL for traces and messages.
  std::string display() const;
  // The SOCI connection string; the password, when not empty, is added here only.
  std::string connectString(const std::string& password) const;

  // False with the reason when `text` is not a usable URL; the reason never
  // repeats the text, which might hold a password.
  static bool parse(const std::string& text, DbUrl& url, std::string& problem);
  // `text` with a relative SQLite file name made absolute under `dir` (itself
  // taken from the working directory when relative), options kept as written;
  // any other URL, ":memory:" and a text that does not parse come back as given.
  static std::string withSqliteFileUnder(const std::string& text, const std::string& dir);
};
