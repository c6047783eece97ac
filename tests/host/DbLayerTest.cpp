// The host's database layer on each backend: batches all or none, bound
// values kept as data, errors sorted by kind, the pool opening the store and
// its tables, the ready-made statements, the current-alarm table and the
// texts it refuses, passwords of any characters, and no password in any
// message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iterator>

#include "TestDatabase.h"
#include "host/AlmRecord.h"
#include "host/CurAlmMgr.h"
#include "host/DBMaintain.h"
#include "host/DBTools.h"
#include "host/DbUrl.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

using namespace Korvufm;
using namespace Korvufmdb;

namespace {

// Each TEST_P body below runs once for each backend that FMC_DB_BACKENDS instantiates at the end
// of this suite, starting with the host's own pool already open on the test database. Tests go
// through that pool to act and through the base's db to look at what was stored.
class DbLayer : public DbBackendTest {
 protected:
  void SetUp() override {
    DbBackendTest::SetUp();
    // A skip or fatal failure in the base's SetUp returns only from that function, so it has to be
    // asked for here. Without this check Init would run with no database prepared for it.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kSuccess) << CDBMaintain::instance()->lastError();
  }
  // Asks the singleton at each call instead of keeping the pointer, so a test can compare the pool
  // before and after another Init.
  KorvuDBConnPool* pool() { return CDBMaintain::instance()->GetDBPool(); }
};

// Stores the keys first to first+rows-1 in one batch, each with the text "&csn&": insertBatch(c,
// 5, 10) sends 5 to 14, the first as (5, "&5&"). An SAException passes through to the caller,
// which judges its class.
void insertBatch(SAConnection* connection, long first, long rows) {
  // The statement stays empty because in batch mode the command is given a table name and column
  // values instead of SQL.
  SACommand command(connection, "");
  command.SetExecBatch(true);
  command.SetTable("tbl_alm_correlated_id");
  command.SetBatchMaxRowCount(rows);
  for (long csn = first; csn < first + rows; ++csn) {
    command.ParamByIndex(0).setAsLong(csn);
    command.ParamByIndex(1).setAsString("&" + std::to_string(csn) + "&");
    // Closes the row whose two values were just set. The number of closed rows has to equal the
    // count given to Execute, or the command is refused as a statement error.
    command.EndRow();
  }
  command.Execute(rows);
}

AlmHandle alarm(int csn, int alarmId) {
  AlmHandle record = makeAlarm();
  record->lCsn = csn;
  record->lAlarmId = alarmId;
  return record;
}

// The PostgreSQL test server's URL; null when the test is skipped or has failed.
const char* pgTestServer() {
  // Gives the URL, or records a failure or a skip and returns null. The skip does not end the
  // calling test by itself, so each caller must check for null and return.
  const char* server = std::getenv("FMC_TEST_PG_URL");
  if (server) return server;
  // A run that has to cover PostgreSQL sets this variable, so that a missing server fails the test
  // where it would otherwise pass by as a skip.
  if (std::getenv("FMC_REQUIRE_PG")) {
    ADD_FAILURE() << "FMC_REQUIRE_PG set but no FMC_TEST_PG_URL";
  } else {
    std::fprintf(stderr, "\n*** PostgreSQL test SKIPPED: FMC_TEST_PG_URL unset ***\n\n");
    // GTEST_SKIP holds a return without a value, which would not compile in a function returning a
    // pointer. The lambda gives it a void function to return from, while the skip still counts for
    // the running test.
    [] { GTEST_SKIP() << "PostgreSQL test SKIPPED: FMC_TEST_PG_URL unset"; }();
  }
  return nullptr;
}

// Doubles each single quote, so o'neil becomes 'o''neil'. Backslashes go through unchanged, which
// is right while PostgreSQL reads standard strings, its default. Needed because CREATE ROLE takes
// no bound parameters.
std::string sqlLiteral(const std::string& text) {
  std::string literal = "'";
  for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

// Matches the alarms whose id is 7, whatever the name suggests. In the current-alarm test this is
// what sets the Acked column: 1 for the alarm with id 7, 0 for the one with id 8.
class NoFilter : public AlarmFilter {
 public:
  bool isMatch(const AlmRecord_t& record) const override { return record.getAlarmId() == 7; }
};

}  // namespace

TEST_P(DbLayer, InitCreatesTheHostTablesAndASecondInitKeepsThePool) {
  for (const char* table : {"tbl_alm_correlated_id", "tbl_alm_correlated_id_tmp", "tbl_cur_alm"}) {
    EXPECT_EQ(db.count(std::string("select count(*) from ") + table), 0) << table;
  }
  // SetUp has already run Init once, so the call below is the second one. The same pointer
  // afterwards shows that the pool was neither closed nor rebuilt, and connections leased from it
  // stay valid.
  KorvuDBConnPool* first = pool();
  EXPECT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kSuccess);
  EXPECT_EQ(pool(), first);
  EXPECT_EQ(first->size(), 5);
}

TEST_P(DbLayer, ABatchIsStoredWhollyOrNotAtAll) {
  FMAutoTransaction transaction(pool(), 1000);
  // The same connection carries all three batches, so the test also shows that a refused batch
  // leaves its connection fit for further work.
  SAConnection* connection = transaction.getConn();
  insertBatch(connection, 1, 10);
  // Rows 5..14: 5..10 exist already, so the whole batch is refused.
  try {
    insertBatch(connection, 5, 10);
    FAIL() << "a duplicate key was accepted";
  } catch (const SAException& error) {
    EXPECT_EQ(error.ErrClass(), SAErrorClass::Refused) << error.ErrText();
  }
  // Keys 11 to 14 of the refused batch were new. Had they been kept, the count would be 14 and the
  // largest key 14. The look goes through another connection, so it also shows that the first
  // batch is committed while the lease is still held.
  EXPECT_EQ(db.count("select count(*) from tbl_alm_correlated_id"), 10);
  EXPECT_EQ(db.count("select max(Csn) from tbl_alm_correlated_id"), 10);
  // Starts at 11 on purpose: a row left over from the refused batch would clash here. Keys 11 to
  // 2510 join the first ten, which makes 2510 rows.
  insertBatch(connection, 11, 2500);
  EXPECT_EQ(db.count("select count(*) from tbl_alm_correlated_id"), 2510);
}

TEST_P(DbLayer, BoundTextsStayData) {
  FMAutoTransaction transaction(pool(), 1000);
  // Pasted into the statement, this text would close its literal and the values list, run a delete
  // and comment out the rest. It also carries a line break, a double quote and the & that
  // separates correlation ids.
  const std::string hostile = "x'); delete from tbl_alm_correlated_id; --\n\"&1&";
  SACommand command(transaction.getConn(), "insert into tbl_alm_correlated_id values(:v1,:v2)");
  command.ParamByIndex(0).setAsLong(42);
  command.ParamByIndex(1).setAsString(hostile);
  command.Execute();
  // The same texts in a batch (which travels differently on PostgreSQL).
  const std::string odd[] = {hostile, "{\"a\",\\b}", "", "NULL", "tab\there"};
  SACommand batch(transaction.getConn(), "");
  batch.SetExecBatch(true);
  batch.SetTable("tbl_alm_correlated_id");
  // The texts hold characters that a textual form of a row or list could take as its own: braces,
  // quotes, backslashes and a tab. The empty text and the word NULL must come back as texts too,
  // not as a missing value.
  for (int i = 0; i < 5; ++i) {
    batch.ParamByIndex(0).setAsLong(100 + i);
    batch.ParamByIndex(1).setAsString(odd[i]);
    batch.EndRow();
  }
  batch.Execute(5);
  // Key 42 sorts before 100 to 104, so row 0 is the single insert and row 1+i is the batch's text
  // i; the word NULL, for instance, has key 103 and is row 4.
  const auto rows = db.rows("select Csn, CorrId from tbl_alm_correlated_id order by Csn");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0][0], "42");
  EXPECT_EQ(rows[0][1], hostile);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[1 + i][1], odd[i]) << i;
}

TEST_P(DbLayer, CommandMisuseAndWrongStatementsAreStatementErrors) {
  FMAutoTransaction transaction(pool(), 1000);
  SAConnection* connection = transaction.getConn();
  // True only when the action throws an SAException of class Statement. Another class, or no
  // exception, gives false, so an action that quietly succeeds fails its expectation.
  const auto statementError = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const SAException& error) {
      return error.ErrClass() == SAErrorClass::Statement;
    }
    return false;
  };
  EXPECT_TRUE(statementError([&] { SACommand(connection, "select * from no_such_table").Execute(); }));
  EXPECT_TRUE(statementError([&] {
    SACommand command(connection, "");
    command.SetExecBatch(true);
    command.SetTable("tbl_alm_correlated_id");
    command.ParamByIndex(0).setAsLong(1);
    command.ParamByIndex(1).setAsString("&1&");
    command.EndRow();
    command.Execute(2);  // one row closed, two asked for
  }));
  // No row is closed and nothing is executed here, so the clash of types has to be reported while
  // the values are being set.
  EXPECT_TRUE(statementError([&] {
    SACommand command(connection, "");
    command.SetExecBatch(true);
    command.ParamByIndex(0).setAsLong(1);
    command.ParamByIndex(0).setAsString("one");  // a column is a number or a text
  }));
  // A table name becomes part of the statement's text and cannot be bound like a value, so one
  // holding more than a name must be refused.
  EXPECT_TRUE(statementError([&] {
    SACommand command(connection, "");
    command.SetExecBatch(true);
    command.SetTable("t; drop table x");
    command.ParamByIndex(0).setAsLong(1);
    command.EndRow();
    command.Execute(1);
  }));
  // The batch that closed one row and asked for two must not have stored the one it had.
  EXPECT_EQ(db.count("select count(*) from tbl_alm_correlated_id"), 0);
}

TEST_P(DbLayer, ReadyMadeStatementsOnTheCsnTables) {
  EXPECT_EQ(CFMDBTools::createCorrIDCsnTable("tbl_csn_scratch", true), ResultCode::kSuccess);
  EXPECT_EQ(CFMDBTools::ExecuteSQL("insert into tbl_csn_scratch values(7)", 1, false), ResultCode::kSuccess);
  // A count no table can have, so a call that reports success without filling it in is noticed.
  long count = -1;
  EXPECT_EQ(CFMDBUtil::getCurrentCount("tbl_csn_scratch", count), ResultCode::kSuccess);
  EXPECT_EQ(count, 1);
  // Kept when asked to keep it, made anew otherwise.
  EXPECT_EQ(CFMDBTools::createCorrIDCsnTable("tbl_csn_scratch", true), ResultCode::kSuccess);
  EXPECT_EQ(db.count("select count(*) from tbl_csn_scratch"), 1);
  EXPECT_EQ(CFMDBTools::createCorrIDCsnTable("tbl_csn_scratch", false), ResultCode::kSuccess);
  EXPECT_EQ(db.count("select count(*) from tbl_csn_scratch"), 0);

  // The table was just made anew and is empty; this row gives truncateTable something to remove,
  // or the zero below would prove nothing.
  EXPECT_EQ(CFMDBTools::ExecuteSqlWithOneTable("tbl_csn_scratch", "insert into tbl_csn_scratch values(8)", 2),
            ResultCode::kSuccess);
  EXPECT_EQ(CFMDBTools::truncateTable("tbl_csn_scratch"), ResultCode::kSuccess);
  EXPECT_EQ(db.count("select count(*) from tbl_csn_scratch"), 0);

  // Failures are codes, and names that are not table names never reach a statement.
  EXPECT_EQ(CFMDBTools::ExecuteSQL("insert into tbl_no_such values(1)", 1, true), ResultCode::kFailed);
  EXPECT_EQ(CFMDBUtil::getCurrentCount("tbl_no_such", count), ResultCode::kFailed);
  // One name for each way to go wrong: empty, with a blank, with a semicolon, starting with a
  // digit, with a hyphen.
  for (const char* bad : {"", "a b", "t;drop", "1table", "tbl-x"}) {
    EXPECT_FALSE(CFMDBTools::isTableName(bad)) << bad;
    EXPECT_EQ(CFMDBTools::truncateTable(bad), ResultCode::kFailed) << bad;
  }
}

TEST_P(DbLayer, CurrentAlarmsAreWrittenOneRowPerCsn) {
  CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
  AlmHandle first = alarm(101, 7);
  first->strNeFdn = "NE=1";
  AlmHandle other = alarm(102, 8);
  NoFilter filter;
  ASSERT_EQ(store->addRecords({first, other}, filter), CurAlmMgr::kAddOk);
  // The same csn as the first alarm, but with another level, a correlation text and no NeFdn. The
  // second write must replace the whole row: the "NE=1" stored before has to give way to an empty
  // text, not survive from the older record.
  AlmHandle again = alarm(101, 7);
  again->cLevel = 1;
  again->setAlmCorrId("&101&102&");
  ASSERT_EQ(store->addRecords({again}, filter), CurAlmMgr::kAddOk);

  const auto rows = db.rows("select Csn, Level, CorrId, Acked, NeFdn from tbl_cur_alm order by Csn");
  // Three alarms were given, but two of them share csn 101.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"101", "1", "&101&102&", "1", ""}));
  EXPECT_EQ(rows[1][0], "102");
  EXPECT_EQ(rows[1][3], "0");
}

// PostgreSQL would cut a text at a NUL byte and SQLite keep it: the store
// takes neither, so both keep what they were given or nothing.
TEST_P(DbLayer, AlarmTextsWithANulByteAreRefusedWithTheirBatch) {
  CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
  store->reset();
  TraceClient::Instance()->setCapture(true);
  // The length is spelled out because a string built from the literal alone would end at the NUL:
  // 4 characters, the NUL and 4 more make 9.
  const std::string evil("NE=1\0evil", 9);
  const struct {
    const char* field;
    // Puts a text with a NUL byte into one field of an otherwise ordinary alarm. The last two
    // entries have the NUL as their final byte, where a check that stops at the end of a C string
    // would miss it.
    std::function<void(AlmRecord_t&)> set;
  } fields[] = {
      {"NeFdn", [&](AlmRecord_t& r) { r.strNeFdn = evil; }},
      {"Fdn", [&](AlmRecord_t& r) { r.strFdn = evil; }},
      {"Location", [&](AlmRecord_t& r) { r.setLocation(evil); }},
      {"RootId", [&](AlmRecord_t& r) { r.setRootId(std::string("5\0", 2)); }},
      {"CorrId", [&](AlmRecord_t& r) { r.setAlmCorrId(std::string("&5&\0", 4)); }},
  };
  NoFilter filter;
  for (const auto& field : fields) {
    TraceClient::Instance()->clearCapture();
    // The good alarm comes first in the batch, so a store that wrote row by row would already have
    // kept it when it met the bad one. The zero counts below rule that out, in the table and in
    // the store's own size.
    AlmHandle good = alarm(301, 7);
    good->strNeFdn = "NE=1";
    AlmHandle bad = alarm(302, 7);
    field.set(*bad);
    EXPECT_EQ(store->addRecords({good, bad}, filter), ResultCode::kFailed) << field.field;
    const std::string expected =
        std::string("CurAlmMgr::addRecords csn 302: ") + field.field + " holds a NUL byte";
    // Stays 0 if no trace holds the expected text, so the one comparison with 5 checks both that
    // the refusal was traced and at which level.
    int level = 0;
    for (const TraceRecord& record : TraceClient::Instance()->captured()) {
      if (record.text.find(expected) != std::string::npos) level = record.level;
    }
    EXPECT_EQ(level, 5) << expected;
    EXPECT_EQ(db.count("select count(*) from tbl_cur_alm"), 0) << field.field;
    EXPECT_EQ(store->size(), 0u) << field.field;
  }
  // Reuses csn 301 from the refused batches, with a blank where the NUL was: the refusals must not
  // keep a proper alarm from being stored afterwards.
  AlmHandle good = alarm(301, 7);
  good->strNeFdn = "NE=1 evil";
  ASSERT_EQ(store->addRecords({good}, filter), CurAlmMgr::kAddOk);
  EXPECT_EQ(db.rows("select NeFdn from tbl_cur_alm")[0][0], "NE=1 evil");
}

// The TEST_P bodies above run only for the backends instantiated here.
FMC_DB_BACKENDS(DbLayer);

// ---------------------------------------------------------------------------
// Failures of reach: nothing reported as success, no password in any text.

TEST(DbUnreachable, InitFailsWithoutAPasswordInTracesAndCallersGetCodes) {
  // Capture has to be on before Init, since the search at the end covers only the traces captured
  // until then.
  TraceClient::Instance()->setCapture(true);
  ::setenv("FMC_DB_PASSWORD", "s3cr3t-pass", 1);
  // Nothing listens on this port of the loopback.
  CKorvuSettingOP::instance()->setDbUrl("postgresql://fmc@127.0.0.1:1/fmc?connect_timeout=2");
  EXPECT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kFailed);
  EXPECT_EQ(CDBMaintain::instance()->GetDBPool(), nullptr);
  EXPECT_TRUE(
      TraceClient::Instance()->hasTrace("CDBMaintain::Init cannot open postgresql://fmc@127.0.0.1:1/fmc"));
  // With no pool to lease from, each of the calls below must answer with a code. An exception
  // escaping from one of them would fail the test.
  long count = 0;
  EXPECT_EQ(CFMDBUtil::getCurrentCount("tbl_alm_correlated_id", count), ResultCode::kFailed);
  EXPECT_EQ(CFMDBTools::ExecuteSQL("delete from tbl_alm_correlated_id", 2, false), ResultCode::kFailed);
  NoFilter filter;
  EXPECT_EQ(CurAlmMgr::instance("tbl_cur_alm")->addRecords({alarm(1, 1)}, filter), ResultCode::kFailed);
  // An alarm that could not be written must not count as current either.
  EXPECT_EQ(CurAlmMgr::instance("tbl_cur_alm")->size(), 0u);
  for (const TraceRecord& record : TraceClient::Instance()->captured()) {
    EXPECT_EQ(record.text.find("s3cr3t"), std::string::npos) << record.text;
  }
}

TEST(DbUnreachable, WrongPasswordIsRefusedWithoutEchoingIt) {
  const char* server = pgTestServer();
  // The skip or the failure is already recorded by pgTestServer.
  if (!server) return;
  TraceClient::Instance()->setCapture(true);
  ::setenv("FMC_DB_PASSWORD", "wrong-Pa55word", 1);
  CKorvuSettingOP::instance()->setDbUrl(server);
  EXPECT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kFailed);
  // Asks for the reason as well, because Init would also fail on a server out of reach. The test
  // server has to demand a password: one set to trust its clients would let Init succeed.
  EXPECT_NE(CDBMaintain::instance()->lastError().find("password authentication failed"), std::string::npos)
      << CDBMaintain::instance()->lastError();
  EXPECT_EQ(CDBMaintain::instance()->lastError().find("wrong-Pa55word"), std::string::npos);
  for (const TraceRecord& record : TraceClient::Instance()->captured()) {
    EXPECT_EQ(record.text.find("wrong-Pa55word"), std::string::npos) << record.text;
  }
}

// libpq takes any character in a password; so must the way there.
TEST(DbPassword, PasswordsWithBlanksQuotesBackslashesAndEqualsSignsConnect) {
  if (!pgTestServer()) return;
  TestDatabase db;
  std::string reason;
  ASSERT_TRUE(db.open("postgresql", reason)) << reason;
  // Creates and drops the roles, so the test URL's own user needs the right to do that.
  std::unique_ptr<SAConnection> admin = db.connect();
  DbUrl url;
  std::string problem;
  ASSERT_TRUE(DbUrl::parse(db.url(), url, problem)) << problem;
  TraceClient::Instance()->setCapture(true);
  const std::string passwords[] = {"two words",
                                   "o'neil",
                                   "back\\slash\\",
                                   "a=b c=d",
                                   " \tedges and  two blanks ",
                                   "all ' \\' = \"x\" \\",
                                   "gr\u00fc\u00dfe"};
  // Messages name a password by its index and never by its text.
  for (std::size_t i = 0; i < std::size(passwords); ++i) {
    const std::string& password = passwords[i];
    // Roles belong to the whole server, not to one database. The process id keeps runs that share
    // a server apart, and lower-case letters, digits and underscores let the name stand unquoted
    // in the statements below.
    const std::string role = "fmc_pw" + std::to_string(::getpid()) + "_" + std::to_string(i);
    admin->run("create role " + role + " login password " + sqlLiteral(password));
    // Init makes its tables as this role, and a new role may lack the right to create anything in
    // the public schema.
    admin->run("grant create on schema public to " + role);
    url.user = role;
    {
      SAConnection mine(url, password);
      try {
        mine.Connect();
        // Shows that the login really was made as the new role and not as the user of the test
        // URL.
        EXPECT_EQ(mine.queryTexts("select current_user")[0][0], role);
      } catch (const SAException& error) {
        ADD_FAILURE() << "password " << i << ": " << error.ErrText();
      }
      // The pool's way: the password from the environment, the tables made by this role.
      ::setenv("FMC_DB_PASSWORD", password.c_str(), 1);
      // display() leaves out the password and the PostgreSQL options, so the password can reach
      // the pool only through the environment.
      CKorvuSettingOP::instance()->setDbUrl(url.display());
      EXPECT_EQ(CDBMaintain::instance()->Init(1), ResultCode::kSuccess)
          << i << ": " << CDBMaintain::instance()->lastError();
      // Init keeps a pool that is already open, so without closing it the next round would not try
      // its own role and password.
      CDBMaintain::instance()->close();
      // The same characters, one more at the end: refused for the password, not for its form.
      SAConnection wrong(url, password + "'");
      try {
        wrong.Connect();
        ADD_FAILURE() << "password " << i << " with a quote added was taken";
      } catch (const SAException& error) {
        // A connection string broken by the added quote would fail with some other message. This
        // one comes from the server, so the whole password did arrive and was compared.
        EXPECT_NE(error.ErrText().find("password authentication failed"), std::string::npos)
            << i << ": " << error.ErrText();
      }
    }
    // PostgreSQL refuses to drop a role that still owns tables or holds rights. This removes both
    // the tables Init made and the grant above, so it has to come before the drop.
    admin->run("drop owned by " + role);
    admin->run("drop role " + role);
  }
  for (const TraceRecord& record : TraceClient::Instance()->captured()) {
    for (const std::string& password : passwords)
      EXPECT_EQ(record.text.find(password), std::string::npos) << record.text;
  }
}

TEST(DbUnreachable, ReadOnlySqliteRefusesWritesAsUnavailable) {
  TestDatabase db;
  std::string reason;
  ASSERT_TRUE(db.open("sqlite", reason)) << reason;
  ASSERT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kSuccess);  // creates the file and its tables
  // Closed so that the next Init opens the file anew, under the URL with mode=ro.
  CDBMaintain::instance()->close();
  CKorvuSettingOP::instance()->setDbUrl(db.url() + "?mode=ro");
  // Opening read-only succeeds because the first Init left the tables in place; it is the write
  // below that must fail.
  ASSERT_EQ(CDBMaintain::instance()->Init(5), ResultCode::kSuccess);
  FMAutoTransaction transaction(CDBMaintain::instance()->GetDBPool(), 1000);
  try {
    insertBatch(transaction.getConn(), 1, 3);
    FAIL() << "a read-only store took a write";
  } catch (const SAException& error) {
    // The statement is well formed and breaks no key, so neither Statement nor Refused fits: it is
    // the store that cannot take the write.
    EXPECT_EQ(error.ErrClass(), SAErrorClass::Unavailable) << error.ErrText();
  }
}

TEST(DbUrlParse, FormsAndRefusals) {
  const struct {
    const char* text;
    bool ok;
    const char* display;  // or the problem
  } cases[] = {
      {"sqlite:fmcorr.db", true, "sqlite:fmcorr.db"},
      {"sqlite:/var/lib/fm/a b.db?mode=ro", true, "sqlite:/var/lib/fm/a b.db?mode=ro"},
      {"sqlite::memory:", true, "sqlite::memory:"},
      {"sqlite:a.db?busy_timeout_ms=250", true, "sqlite:a.db"},
      {"sqlite:a.db?mode=ro&busy_timeout_ms=0", true, "sqlite:a.db?mode=ro"},
      {"sqlite:what?.db", true, "sqlite:what?.db"},
      {"sqlite:a.db?busy_timeout_ms=1s", false, "busy_timeout_ms is not a number of milliseconds"},
      {"sqlite:a.db?busy_timeout_ms=99999999999", false, "busy_timeout_ms is not a number of milliseconds"},
      {"sqlite:a.db?mode=rx", false, "mode may only be ro"},
      {"sqlite:a.db?timeout=5", false, "unknown SQLite URL option timeout (mode, busy_timeout_ms)"},
      {"postgresql://db/a?statement_timeout=500&connect_timeout=2", true, "postgresql://db/a"},
      {"postgresql://db/a?statement_timeout=1s", false, "statement_timeout is not a number of milliseconds"},
      {"postgresql://db/a?connect_timeout=-1", false, "connect_timeout is not a number of seconds"},
      {"postgresql://fmc@db.example:5433/alarms?sslmode=require", true,
       "postgresql://fmc@db.example:5433/alarms"},
      {"postgres://db/alarms", true, "postgresql://db/alarms"},
      {"postgresql://fm@[::1]:5432/db", true, "postgresql://fm@[::1]:5432/db"},
      {"postgresql://[2001:db8::7]/alarms?connect_timeout=3", true, "postgresql://[2001:db8::7]/alarms"},
      {"postgresql://[::ffff:127.0.0.1]", true, "postgresql://[::ffff:127.0.0.1]"},
      {"postgresql://fm@[::1/db", false, "the host's [ is not closed by ]"},
      {"postgresql://[::1]5432/db", false, "after the host's ] only :port may follow"},
      {"postgresql://[::1]:/db", false, "the port is not a number"},
      {"postgresql://[]:5432/db", false, "postgresql:// URL without a host"},
      {"postgresql://fm@::1/db", false, "the port is not a number"},
      {"sqlite:", false, "sqlite: URL without a file name"},
      {"sqlite:/tmp/x\".db", false, "the SQLite file name holds a double quote"},
      {"postgresql://fmc:hunter2@db/alarms", false,
       "the URL holds a password; give it in FMC_DB_PASSWORD instead"},
      {"postgresql://db/alarms?password=hunter2", false,
       "the URL holds a password; give it in FMC_DB_PASSWORD instead"},
      {"postgresql://db:port/alarms", false, "the port is not a number"},
      {"postgresql:///alarms", false, "postgresql:// URL without a host"},
      {"mysql://db/alarms", false, "neither sqlite:PATH nor postgresql://..."},
  };
  // The third column is compared with the display of an accepted URL or with the problem of a
  // refused one. Display keeps mode=ro but drops time-outs and PostgreSQL options:
  // "sqlite:a.db?mode=ro&busy_timeout_ms=0" shows as "sqlite:a.db?mode=ro". EXPECT instead of
  // ASSERT lets the remaining rows run after one fails.
  for (const auto& c : cases) {
    DbUrl url;
    std::string problem;
    EXPECT_EQ(DbUrl::parse(c.text, url, problem), c.ok) << c.text;
    EXPECT_EQ(c.ok ? url.display() : problem, c.display) << c.text;
  }
  DbUrl url;
  std::string problem;
  ASSERT_TRUE(DbUrl::parse("postgresql://fm@[::1]:5432/db", url, problem));
  // The brackets only mark off the address in the URL. The host is kept without them, and
  // display() puts them back.
  EXPECT_EQ(url.host, "::1");
  EXPECT_EQ(url.port, "5432");
  // The first 50 characters end inside the user option. The host travels as an option of its own,
  // with each colon written %3A.
  EXPECT_EQ(url.connectString("").substr(0, 50), "postgresql://?host=%3A%3A1&port=5432&dbname=db&use");
  // Time-outs: their defaults, and each as the URL sets it.
  ASSERT_TRUE(DbUrl::parse("sqlite:a.db", url, problem));
  EXPECT_EQ(url.busyTimeoutMs, 5000);
  ASSERT_TRUE(DbUrl::parse("sqlite:a.db?busy_timeout_ms=250&mode=ro", url, problem));
  EXPECT_EQ(url.busyTimeoutMs, 250);
  EXPECT_TRUE(url.readOnly);
  EXPECT_EQ(url.path, "a.db");
  ASSERT_TRUE(DbUrl::parse("postgresql://db/a", url, problem));
  EXPECT_EQ(url.statementTimeoutMs, 30000);
  // The wait for an answer is the statement limit plus 1000 ms, 30000 + 1000, so the server's own
  // limit comes due before the client stops waiting.
  EXPECT_EQ(url.answerTimeoutMs(), 31000);
  EXPECT_NE(url.connectString("").find("&connect_timeout=5&options=-c%20client_min_messages%3Dwarning"
                                       "%20-c%20statement_timeout%3D30000"),
            std::string::npos)
      << url.connectString("");
  ASSERT_TRUE(DbUrl::parse("postgresql://db/a?connect_timeout=2&statement_timeout=0", url, problem));
  // Zero means no limit to PostgreSQL and must stay zero here: adding the usual 1000 would turn
  // "no limit" into a wait of one second.
  EXPECT_EQ(url.answerTimeoutMs(), 0);  // no limit
  EXPECT_NE(url.connectString("").find("&connect_timeout=2&options="), std::string::npos)
      << url.connectString("");
  EXPECT_NE(url.connectString("").find("statement_timeout%3D0"), std::string::npos) << url.connectString("");
  // The quote in the user name becomes %27. In the password below the quote becomes %27, the blank
  // %20, the double quote %22, the ampersand %26 and the equals sign %3D, so "&x=1" stays part of
  // the password.
  ASSERT_TRUE(DbUrl::parse("postgresql://o'neil@db/alarms", url, problem));
  // Values are percent-encoded, so none can start another option, and the
  // string holds no blank or double quote for SOCI to split it at.
  EXPECT_EQ(url.connectString("p'w \"&x=1"),
            "postgresql://?host=db&dbname=alarms&user=o%27neil&connect_timeout=5"
            "&options=-c%20client_min_messages%3Dwarning%20-c%20statement_timeout%3D30000"
            "&password=p%27w%20%22%26x%3D1");
}
