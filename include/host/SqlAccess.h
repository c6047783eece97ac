// The SQL access layer the FM server's database code is written against:
// connections, commands with bound parameters and batch execution, and the
// one exception it throws. A thin layer over SOCI, so the same code runs on an
// embedded SQLite file and on a PostgreSQL server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/DbUrl.h"

namespace soci {
class session;
class statement;
}  // namespace soci

// Why a statement or a connection failed, as far as the caller must know it.
enum class SAErrorClass {
  Unavailable,  // the database cannot take the work now: unreachable, lost, read-only, busy, full
  Refused,      // the database refused these values (a key already present, a value too long)
  Statement,    // the statement itself is wrong (unknown table, syntax)
};

class SAException : public std::exception {
 public:
  SAException(SAErrorClass errorClass, std::string text, std::string nativeCode = "");
  const char* what() const noexcept override { return m_text.c_str(); }
  // The database's message; never holds a password.
  const std::string& ErrText() const { return m_text; }
  // SQLSTATE on PostgreSQL, the result code on SQLite, empty for our own errors.
  const std::string& ErrNativeCode() const { return m_nativeCode; }
  SAErrorClass ErrClass() const { return m_class; }
  bool isUnavailable() const { return m_class == SAErrorClass::Unavailable; }

 private:
  SAErrorClass m_class;
  std::string m_text;
  std::string m_nativeCode;
};

class SACommand;

// One connection to the database a URL names.
class SAConnection {
 public:
  // The password is kept for reconnecting and for scrubbing error texts.
  SAConnection(DbUrl url, std::string password);
  ~SAConnection();

  // Opens the connection; SAException (Unavailable) when it cannot be opened.
  void Connect();
  void Disconnect();
  // Open and usable (on PostgreSQL this asks the server).
  bool isConnected() const;
  DbBackend backend() const { return m_url.backend; }
  const DbUrl& url() const { return m_url; }

  // A transaction across several statements; without one, every statement
  // (and every batch) commits on its own.
  void Begin();
  void Commit();
  void Rollback();
  bool inTransaction() const { return m_inTransaction; }

  // Runs `sql` without parameters; used by the layer itself.
  void run(const std::string& sql);
  // Runs a query giving one number (count(*), max(...)); 0 for NULL.
  long long queryNumber(const std::string& sql);
  // Runs a query and gives every row as texts (NULL as an empty text).
  std::vector<std::vector<std::string>> queryTexts(const std::string& sql);

  // The command of this connection for `text` that stays prepared between
  // runs: prepared on its first Execute, run again without preparing while
  // its text, its parameters' number and their kinds stay the same. It lives
  // as long as the session: Connect and Disconnect drop it, so a holder takes
  // it afresh each time it leases the connection. On PostgreSQL it is
  // prepared for every run (SOCI 4.0 binds a vector's length only once).
  SACommand& preparedCommand(const std::string& text);

  soci::session& session();
  // A caught SOCI error as the layer's exception, password scrubbed; a call
  // given up for want of an answer says so.
  SAException translate(const std::exception& error) const;

  // Held by the layer while it waits on the server: a PostgreSQL connection
  // whose server does not answer within the URL's answer time-out is cut, so
  // the call fails as Unavailable instead of waiting for ever. Calls nest;
  // the outermost one is timed.
  class Call {
   public:
    explicit Call(const SAConnection& connection);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    const SAConnection& m_connection;
  };

  SAConnection(const SAConnection&) = delete;
  SAConnection& operator=(const SAConnection&) = delete;

 private:
  DbUrl m_url;
  std::string m_password;
  std::unique_ptr<soci::session> m_session;
  bool m_inTransaction = false;
  int socket() const;  // the PostgreSQL connection's socket, or -1
  mutable int m_callDepth = 0;
  mutable std::uint64_t m_callTicket = 0;  // of the outermost Call
  mutable bool m_answerLost = false;       // a call was cut since the last Connect
  // Declared after the session, so it goes first: its statements need it.
  std::map<std::string, std::unique_ptr<SACommand>> m_prepared;
};

// One bound value of a command: a number or a text.
class SAParam {
 public:
  void setAsLong(long value);
  void setAsString(const std::string& value);

 private:
  friend class SACommand;
  SAParam(class SACommand* owner, std::size_t index) : m_owner(owner), m_index(index) {}
  SACommand* m_owner;
  std::size_t m_index;
};

// Command types: 0 lets the layer decide; 4 is a statement with bound
// parameters (":name" placeholders, bound by position).
enum SACommandType { SA_CmdUnknown = 0, SA_CmdParamStatement = 4 };

class SACommand {
 public:
  explicit SACommand(SAConnection* connection, const std::string& text = "", int type = SA_CmdUnknown);
  ~SACommand();

  void setCommandText(const std::string& text, int type = SA_CmdUnknown);
  // Batch mode: every EndRow() closes one row of parameters, and Execute runs
  // all rows as one transaction (all or none). Without a command text the
  // batch inserts positionally into the table given with SetTable.
  void SetExecBatch(bool on);
  void SetTable(const std::string& table);
  void SetBatchMaxRowCount(long rows);
  SAParam ParamByIndex(int index);
  void EndRow();

  // Runs the command once (or, in batch mode, every row closed so far).
  void Execute();
  // Batch mode: runs exactly `rowCount` closed rows; fewer closed rows is an error.
  void Execute(long rowCount);
  long long RowsAffected() const { return m_rowsAffected; }

  // Steering for fault injection and watching: called with the statement
  // text and its number of rows (0 without parameters) before every execution
  // on any connection; it may throw SAException or stop a server.
  using ExecuteHook = std::function<void(const std::string& statement, std::size_t rows)>;
  static void setBeforeExecuteHook(ExecuteHook hook);

  SACommand(const SACommand&) = delete;
  SACommand& operator=(const SACommand&) = delete;

 private:
  friend class SAParam;
  friend class SAConnection;  // makes the commands it keeps prepared
  struct Column;
  void setValue(std::size_t index, long long number);
  void setValue(std::size_t index, const std::string& text);
  Column& column(std::size_t index);
  std::string statementText() const;
  void run(std::size_t rows);
  void runAsArrays(std::size_t rows);
  // Binds (through `bind`), prepares and runs `text`; then the rows are
  // cleared. `keep`: the prepared statement is kept and run again next time.
  void executeBound(const std::string& text, const std::function<void(soci::statement&)>& bind, bool keep);
  void clearRows();
  void dropPrepared();

  SAConnection* m_connection;
  std::string m_text;
  std::string m_table;
  bool m_batch = false;
  long m_maxRows = 0;
  std::size_t m_rows = 0;  // rows closed with EndRow
  std::vector<Column> m_columns;
  long long m_rowsAffected = 0;
  // Kept prepared (see SAConnection::preparedCommand): the statement is bound
  // to the columns' vectors, so those stay in place between runs.
  bool m_keepPrepared = false;
  std::unique_ptr<soci::statement> m_prepared;
  std::string m_preparedText;
};
