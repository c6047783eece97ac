// Connections and commands over SOCI, and SOCI's errors sorted into the three
// kinds callers act on.
#include "host/SqlAccess.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <soci/version.h>

#include <cctype>
#include <mutex>

#include "DbAnswerWatch.h"

// The PostgreSQL connect string is written so that SOCI 4.0 hands it to libpq
// unchanged (see DbUrl::connectString); a later SOCI reads the string itself.
#if SOCI_VERSION / 100 != 4000
#error "check that the PostgreSQL connect string reaches libpq unchanged with this SOCI"
#endif

namespace {

// Runs SQL on SQLite or PostgreSQL through a SOCI session owned by SAConnection. A SACommand
// gathers values column by column, EndRow() closes a row, and Execute() sends them through run()
// to executeBound(), which binds, executes and handles the batch's transaction. SOCI errors leave
// as SAException after translate() has sorted them by kind. Prepared statements refer both to the
// session and to the command's column vectors, so they must go before the session closes or those
// vectors move.
std::mutex g_hookMutex;
SACommand::ExecuteHook g_beforeExecute;

void callBeforeExecuteHook(const std::string& statement, std::size_t rows) {
  SACommand::ExecuteHook hook;
  {
    std::lock_guard<std::mutex> guard(g_hookMutex);
    // The hook is copied under the lock and called outside it, so a hook may itself call
    // setBeforeExecuteHook() without a deadlock.
    hook = g_beforeExecute;
  }
  if (hook) hook(statement, rows);
}

SAErrorClass classifySqlState(const std::string& state) {
  const std::string errorClass = state.substr(0, 2);
  if (errorClass == "23" || errorClass == "22") return SAErrorClass::Refused;
  if (errorClass == "08" || errorClass == "57" || errorClass == "53" || errorClass == "40" ||
      state == "25006") {
    return SAErrorClass::Unavailable;
  }
  return SAErrorClass::Statement;
}

SAErrorClass classifySqliteResult(int result) {
  // Extended SQLite codes carry the primary code in the low byte: 2067, a unique constraint, is 8
  // * 256 + 19 and so is handled as 19.
  switch (result & 0xff) {
    case 18:  // too big
    case 19:  // constraint
    case 20:  // type mismatch
      return SAErrorClass::Refused;
    case 3:   // no permission
    case 5:   // busy
    case 6:   // locked
    case 7:   // out of memory
    case 8:   // read-only
    case 10:  // I/O error
    case 11:  // corrupt
    case 13:  // disk full
    case 14:  // cannot open
    case 26:  // not a database
      return SAErrorClass::Unavailable;
    default:
      return SAErrorClass::Statement;
  }
}

// A PostgreSQL array literal of the column's values: {1,2} or {"a","b"}.
std::string arrayLiteral(const std::vector<long long>* numbers, const std::vector<std::string>* texts,
                         std::size_t rows) {
  std::string literal = "{";
  for (std::size_t row = 0; row < rows; ++row) {
    if (row) literal += ',';
    // The caller passes exactly one of the two vectors; the other pointer is null.
    if (numbers) {
      literal += std::to_string((*numbers)[row]);
      continue;
    }
    literal += '"';
    for (char c : (*texts)[row]) {
      // Inside quotes a quote or backslash needs a backslash before it: a"b becomes "a\"b". As
      // every text is quoted, an empty one stays an element and the word NULL stays text.
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  return literal + "}";
}

}  // namespace

SAException::SAException(SAErrorClass errorClass, std::string text, std::string nativeCode)
    : m_class(errorClass), m_text(std::move(text)), m_nativeCode(std::move(nativeCode)) {}

// ---------------------------------------------------------------------------
// SAConnection

SAConnection::SAConnection(DbUrl url, std::string password)
    : m_url(std::move(url)), m_password(std::move(password)) {}

SAConnection::~SAConnection() { Disconnect(); }

SAConnection::Call::Call(const SAConnection& connection) : m_connection(connection) {
  if (m_connection.m_callDepth++ == 0) {
    m_connection.m_callTicket =
        Korvufmdb::DbAnswerWatch::instance().arm(m_connection.socket(), m_connection.m_url.answerTimeoutMs());
  }
}

SAConnection::Call::~Call() {
  if (--m_connection.m_callDepth != 0) return;
  if (Korvufmdb::DbAnswerWatch::instance().disarm(m_connection.m_callTicket))
    m_connection.m_answerLost = true;
  m_connection.m_callTicket = 0;
}

int SAConnection::socket() const {
  if (!m_session || m_url.backend != DbBackend::Postgresql) return -1;
  const auto* backend = static_cast<const soci::postgresql_session_backend*>(m_session->get_backend());
  return backend && backend->conn_ ? PQsocket(backend->conn_) : -1;
}

void SAConnection::Connect() {
  Disconnect();
  m_answerLost = false;
  try {
    auto session = std::make_unique<soci::session>();
    if (m_url.backend == DbBackend::Sqlite) {
      session->open(soci::sqlite3, m_url.connectString(""));
      // First, so that the statements below wait for another process's lock too.
      *session << "PRAGMA busy_timeout = " + std::to_string(m_url.busyTimeoutMs);
      if (!m_url.readOnly && !m_url.inMemory()) {
        // WAL lets readers go on while one connection writes; NORMAL syncs at
        // checkpoints only, which WAL keeps safe against a crash of the process.
        *session << "PRAGMA journal_mode=WAL";
        *session << "PRAGMA synchronous=NORMAL";
      }
    } else {
      session->open(soci::postgresql, m_url.connectString(m_password));
    }
    m_session = std::move(session);
  } catch (const soci::soci_error& error) {
    m_session.reset();
    SAException translated = translate(error);
    if (translated.ErrClass() == SAErrorClass::Refused) throw translated;
    throw SAException(SAErrorClass::Unavailable,
                      "cannot connect to " + m_url.display() + ": " + translated.ErrText(),
                      translated.ErrNativeCode());
  }
}

void SAConnection::Disconnect() {
  {
    // Dropping a prepared statement asks the PostgreSQL server to forget it.
    Call call(*this);
    m_prepared.clear();
  }
  // Outside the call: the socket closes here.
  m_session.reset();
  m_inTransaction = false;
}

SACommand& SAConnection::preparedCommand(const std::string& text) {
  // The map holds pointers, so a returned reference stays valid as more commands are added.
  // Connect() and Disconnect() clear the map and end every such reference.
  std::unique_ptr<SACommand>& slot = m_prepared[text];
  if (!slot) {
    slot = std::make_unique<SACommand>(this, text);
    // SOCI 4.0's PostgreSQL backend takes a bound vector's length when it
    // binds, and later runs would reuse the first run's rows: there the
    // statement is prepared for each run, as for any command.
    slot->m_keepPrepared = m_url.backend == DbBackend::Sqlite;
  }
  return *slot;
}

bool SAConnection::isConnected() const {
  if (!m_session) return false;
  Call call(*this);  // SOCI asks a PostgreSQL server
  return m_session->is_connected();
}

soci::session& SAConnection::session() {
  if (!m_session) throw SAException(SAErrorClass::Unavailable, "not connected to " + m_url.display());
  return *m_session;
}

void SAConnection::Begin() {
  Call call(*this);
  try {
    session().begin();
    m_inTransaction = true;
  } catch (const soci::soci_error& error) {
    throw translate(error);
  }
}

void SAConnection::Commit() {
  m_inTransaction = false;
  Call call(*this);
  try {
    session().commit();
  } catch (const soci::soci_error& error) {
    throw translate(error);
  }
}

void SAConnection::Rollback() {
  m_inTransaction = false;
  Call call(*this);
  try {
    session().rollback();
  } catch (const soci::soci_error& error) {
    throw translate(error);
  }
}

void SAConnection::run(const std::string& sql) {
  callBeforeExecuteHook(sql, 0);
  Call call(*this);
  try {
    session() << sql;
  } catch (const soci::soci_error& error) {
    throw translate(error);
  }
}

long long SAConnection::queryNumber(const std::string& sql) {
  callBeforeExecuteHook(sql, 0);
  Call call(*this);
  long long number = 0;
  soci::indicator indicator = soci::i_ok;
  try {
    session() << sql, soci::into(number, indicator);
  } catch (const soci::soci_error& error) {
    throw translate(error);
  }
  return indicator == soci::i_ok ? number : 0;
}

std::vector<std::vector<std::string>> SAConnection::queryTexts(const std::string& sql) {
  callBeforeExecuteHook(sql, 0);
  Call call(*this);
  std::vector<std::vector<std::string>> rows;
  try {
    soci::rowset<soci::row> result = (session().prepare << sql);
    for (const soci::row& row : result) {
      std::vector<std::string> texts;
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (row.get_indicator(i) == soci::i_null) {
          texts.emplace_back();
          continue;
        }
        switch (row.get_properties(i).get_data_type()) {
          case soci::dt_string:
            texts.push_back(row.get<std::string>(i));
            break;
          case soci::dt_integer:
            texts.push_back(std::to_string(row.get<int>(i)));
            break;
          case soci::dt_long_long:
            texts.push_back(std::to_string(row.get<long long>(i)));
            break;
          case soci::dt_unsigned_long_long:
            texts.push_back(std::to_string(row.get<unsigned long long>(i)));
            break;
          case soci::dt_double:
            texts.push_back(std::to_string(row.get<double>(i)));
            break;
          default:
            texts.emplace_back("?");
        }
      }
      rows.push_back(std::move(texts));
    }
  } catch (const soci::soci_error& error) {
    throw translate(error);
  }
  return rows;
}

SAException SAConnection::translate(const std::exception& error) const {
  std::string text = error.what();
  // libpq does not echo passwords, but a message is never trusted to keep one out.
  if (!m_password.empty()) {
    for (std::size_t at = text.find(m_password); at != std::string::npos; at = text.find(m_password, at)) {
      text.replace(at, m_password.size(), "***");
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();

  if (m_answerLost || Korvufmdb::DbAnswerWatch::instance().fired(m_callTicket)) {
    return SAException(SAErrorClass::Unavailable,
                       m_url.display() + " did not answer within " + std::to_string(m_url.answerTimeoutMs()) +
                           " ms (statement_timeout " + std::to_string(m_url.statementTimeoutMs) + " ms and " +
                           std::to_string(DbUrl::kAnswerGraceMs) + " ms more); its connection was closed (" +
                           text + ")");
  }

  if (const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&error)) {
    const std::string state = pg->sqlstate();
    SAErrorClass errorClass = classifySqlState(state);
    if (pg->get_error_category() == soci::soci_error::connection_error || !isConnected()) {
      errorClass = SAErrorClass::Unavailable;
    }
    return SAException(errorClass, text, state);
  }
  if (const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&error)) {
    return SAException(classifySqliteResult(lite->result()), text, std::to_string(lite->result()));
  }
  const auto* soci = dynamic_cast<const soci::soci_error*>(&error);
  if ((soci && soci->get_error_category() == soci::soci_error::connection_error) || !isConnected()) {
    return SAException(SAErrorClass::Unavailable, text);
  }
  return SAException(SAErrorClass::Statement, text);
}

// ---------------------------------------------------------------------------
// SACommand

struct SACommand::Column {
  // A column has one kind for all its rows, because its whole vector is bound as a single
  // parameter.
  enum class Kind { Unset, Number, Text } kind = Kind::Unset;
  std::vector<long long> numbers;
  std::vector<std::string> texts;
  // An unset column has no texts and so counts as 0, which EndRow() and Execute() take as a
  // missing value.
  std::size_t filled() const { return kind == Kind::Number ? numbers.size() : texts.size(); }
};

void SAParam::setAsLong(long value) { m_owner->setValue(m_index, static_cast<long long>(value)); }

void SAParam::setAsString(const std::string& value) { m_owner->setValue(m_index, value); }

SACommand::SACommand(SAConnection* connection, const std::string& text, int type) : m_connection(connection) {
  setCommandText(text, type);
}

// Defined here because the columns can be destroyed only where Column is a complete type.
SACommand::~SACommand() = default;

void SACommand::setCommandText(const std::string& text, int /*type: statements are always parameterised*/) {
  // A kept statement need not be dropped here: executeBound() compares the texts and prepares
  // again when they differ.
  m_text = text;
}

void SACommand::SetExecBatch(bool on) {
  // Changing the mode discards the values bound so far.
  m_batch = on;
  clearRows();
}

void SACommand::SetTable(const std::string& table) { m_table = table; }

void SACommand::SetBatchMaxRowCount(long rows) { m_maxRows = rows; }

// Indexes start at 0 while the generated placeholders start at 1, so index 0 fills :p1.
SAParam SACommand::ParamByIndex(int index) {
  if (index < 0) throw SAException(SAErrorClass::Statement, "negative parameter index");
  return SAParam(this, static_cast<std::size_t>(index));
}

SACommand::Column& SACommand::column(std::size_t index) {
  if (index >= m_columns.size()) {
    // Growing may move the columns the prepared statement is bound to.
    dropPrepared();
    m_columns.resize(index + 1);
  }
  return m_columns[index];
}

void SACommand::setValue(std::size_t index, long long number) {
  Column& target = column(index);
  // clearRows() empties a kept column but leaves its kind. If the last run bound parameter 0 as
  // text and this one starts with a number, the kind may change, but only before any row is
  // closed.
  if (target.kind == Column::Kind::Text && target.filled() == 0 && m_rows == 0) {
    dropPrepared();  // a kept column bound with another kind this time
    target.kind = Column::Kind::Unset;
  }
  if (target.kind == Column::Kind::Text) {
    throw SAException(SAErrorClass::Statement, "parameter " + std::to_string(index) + " was bound as text");
  }
  target.kind = Column::Kind::Number;
  // m_rows is the index of the open row: with two rows closed the vector grows to three and the
  // value goes to index 2. Setting a parameter twice in one row overwrites it.
  target.numbers.resize(m_rows + 1);
  target.numbers[m_rows] = number;
}

void SACommand::setValue(std::size_t index, const std::string& text) {
  Column& target = column(index);
  if (target.kind == Column::Kind::Number && target.filled() == 0 && m_rows == 0) {
    dropPrepared();  // a kept column bound with another kind this time
    target.kind = Column::Kind::Unset;
  }
  if (target.kind == Column::Kind::Number) {
    throw SAException(SAErrorClass::Statement,
                      "parameter " + std::to_string(index) + " was bound as a number");
  }
  target.kind = Column::Kind::Text;
  target.texts.resize(m_rows + 1);
  target.texts[m_rows] = text;
}

void SACommand::EndRow() {
  if (m_maxRows > 0 && static_cast<long>(m_rows) >= m_maxRows) {
    throw SAException(SAErrorClass::Statement, "more rows than the batch's " + std::to_string(m_maxRows));
  }
  for (std::size_t i = 0; i < m_columns.size(); ++i) {
    if (m_columns[i].filled() != m_rows + 1) {
      throw SAException(SAErrorClass::Statement, "row " + std::to_string(m_rows + 1) + ": parameter " +
                                                     std::to_string(i) + " not set");
    }
  }
  ++m_rows;
}

std::string SACommand::statementText() const {
  if (!m_text.empty()) return m_text;
  if (m_table.empty()) throw SAException(SAErrorClass::Statement, "a command without text or table");
  // The name goes into the SQL as it stands, since a table cannot be a bound parameter; a dotted
  // schema name is refused as well.
  for (char c : m_table) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      throw SAException(SAErrorClass::Statement, "not a table name: " + m_table);
    }
  }
  // Two columns on table t give "insert into t values(:p1,:p2)". With no column list, parameters
  // must follow the table's own column order.
  std::string text = "insert into " + m_table + " values(";
  for (std::size_t i = 0; i < m_columns.size(); ++i) text += (i ? ",:p" : ":p") + std::to_string(i + 1);
  return text + ")";
}

void SACommand::Execute() {
  if (m_batch) {
    // Only closed rows count in a batch; values set after the last EndRow() are not part of it.
    Execute(static_cast<long>(m_rows));
    return;
  }
  // One run with the values bound so far (none, or one open row).
  const bool bound = !m_columns.empty();
  if (bound) {
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
      if (m_columns[i].filled() != 1) {
        throw SAException(SAErrorClass::Statement, "parameter " + std::to_string(i) + " not set");
      }
    }
  }
  run(bound ? 1 : 0);
}

void SACommand::Execute(long rowCount) {
  if (!m_batch) {
    Execute();
    return;
  }
  if (rowCount < 0 || static_cast<std::size_t>(rowCount) != m_rows) {
    throw SAException(SAErrorClass::Statement, "asked to run " + std::to_string(rowCount) +
                                                   " rows of a batch of " + std::to_string(m_rows));
  }
  if (m_rows == 0) return;
  run(m_rows);
}

void SACommand::run(std::size_t rows) {
  if (!m_connection) throw SAException(SAErrorClass::Unavailable, "command without a connection");
  const std::string text = statementText();
  callBeforeExecuteHook(text, rows);
  // Only an insert built from the table name can be rewritten this way; a text given by the caller
  // is run as it is. The hook has already received the plain insert, not the array form.
  if (m_batch && m_text.empty() && rows > 1 && m_connection->backend() == DbBackend::Postgresql) {
    runAsArrays(rows);
    return;
  }
  executeBound(
      text,
      [this, rows](soci::statement& statement) {
        for (Column& bound : m_columns) {
          if (bound.kind == Column::Kind::Number) {
            // Cuts off values of a row that was never closed, as SOCI needs all bound vectors to
            // have the same length.
            bound.numbers.resize(rows);
            statement.exchange(soci::use(bound.numbers));
          } else {
            bound.texts.resize(rows);
            statement.exchange(soci::use(bound.texts));
          }
        }
      },
      m_keepPrepared);
}

void SACommand::runAsArrays(std::size_t rows) {
  // One round trip for the whole batch instead of one per row: the columns
  // travel as two array parameters and the server unpacks them.
  std::string statement = "insert into " + m_table + " select * from unnest(";
  std::vector<std::string> literals;
  for (std::size_t i = 0; i < m_columns.size(); ++i) {
    const Column& bound = m_columns[i];
    const bool number = bound.kind == Column::Kind::Number;
    literals.push_back(
        arrayLiteral(number ? &bound.numbers : nullptr, number ? nullptr : &bound.texts, rows));
    statement += (i ? ",:a" : ":a") + std::to_string(i + 1) + (number ? "::bigint[]" : "::text[]");
  }
  statement += ")";
  // The literals are this run's own: never kept.
  executeBound(
      statement,
      [&literals](soci::statement& prepared) {
        for (std::string& literal : literals) prepared.exchange(soci::use(literal));
      },
      false);
}

void SACommand::executeBound(const std::string& text, const std::function<void(soci::statement&)>& bind,
                             bool keep) {
  soci::session& session = m_connection->session();
  SAConnection::Call call(*m_connection);
  // A batch is one transaction of its own unless the caller holds one.
  const bool ownTransaction = m_batch && !m_connection->inTransaction();
  try {
    if (ownTransaction) session.begin();
    // Kept columns have one kind for every row, so a statement bound to them
    // still fits: SOCI reads the bound vectors afresh at each execution.
    if (!keep || !m_prepared || m_preparedText != text) {
      dropPrepared();
      auto statement = std::make_unique<soci::statement>(session);
      bind(*statement);
      statement->alloc();
      statement->prepare(text);
      statement->define_and_bind();
      m_prepared = std::move(statement);
      m_preparedText = text;
    }
    m_prepared->execute(true);
    m_rowsAffected = m_prepared->get_affected_rows();
    if (!keep) dropPrepared();
    if (ownTransaction) session.commit();
  } catch (const soci::soci_error& error) {
    SAException translated = m_connection->translate(error);
    if (ownTransaction) {
      try {
        session.rollback();
      } catch (const soci::soci_error&) {
        // The connection is gone; the server drops the transaction with it.
      }
    }
    // A statement that failed is not trusted again.
    dropPrepared();
    clearRows();
    throw translated;
  }
  clearRows();
}

void SACommand::clearRows() {
  m_rows = 0;
  // With no statement bound to them the columns can go, and the next run may use fewer or other
  // parameters.
  if (!m_prepared) {
    m_columns.clear();
    return;
  }
  // The prepared statement stays bound to these vectors: empty them in place.
  for (Column& bound : m_columns) {
    bound.numbers.clear();
    bound.texts.clear();
  }
}

void SACommand::dropPrepared() {
  m_prepared.reset();
  // The text goes with the statement, as the two together decide whether a later run can reuse it.
  m_preparedText.clear();
}

void SACommand::setBeforeExecuteHook(ExecuteHook hook) {
  std::lock_guard<std::mutex> guard(g_hookMutex);
  // One hook serves all connections and commands; an empty one turns the call off.
  g_beforeExecute = std::move(hook);
}
