// The cause of a database failure in words, for both backends: what the
// replay's messages say when the store could not be written.
#include <gtest/gtest.h>

#include "common/DbFailure.h"

namespace {

// Checks the words that dbCauseOf() gives for a failure, and that displayDbUrl() hides a password.
// The cause is asked for in three ways: from a code and its text, from a whole DbFailure with its
// error class and operation, and from no failure at all. The tables pair inputs with exact
// wording, so a reworded cause has to be changed here too.
TEST(DbFailure, EachBackendsCodesNameTheSameCauses) {
  // The short numbers are SQLite result codes, the five-character ones PostgreSQL SQLSTATEs. Where
  // the code is empty the text alone decides, and a timeout outranks a lost connection: the last
  // row also contains "server closed the connection unexpectedly", which alone with 08006 means
  // unreachable, yet its cause is that the server did not answer in time.
  const struct {
    const char* code;
    const char* text;
    const char* cause;
  } cases[] = {
      {"13", "database or disk is full", "the disk is full"},
      {"53100", "could not extend file", "the disk is full"},
      {"5", "database is locked", "the database is locked by another process"},
      {"55P03", "could not obtain lock", "the database is locked by another process"},
      {"8", "attempt to write a readonly database", "the database is read-only"},
      {"25006", "cannot execute INSERT in a read-only transaction", "the database is read-only"},
      {"08006", "server closed the connection unexpectedly", "the database is unreachable"},
      {"57P01", "terminating connection due to administrator command", "the database is unreachable"},
      {"", "cannot connect to postgresql://fm@db/alarms: Connection refused", "the database is unreachable"},
      {"19", "UNIQUE constraint failed", "the database refused the values"},
      {"23505", "duplicate key value", "the database refused the values"},
      {"28P01", "password authentication failed", "the database server refused the login"},
      {"57014", "canceling statement due to statement timeout", "the database server did not answer in time"},
      {"", "cannot connect to postgresql://fm@db/alarms: timeout expired",
       "the database server did not answer in time"},
      {"",
       "postgresql://fm@db/alarms did not answer within 31000 ms (statement_timeout 30000 ms and 1000 ms "
       "more); its connection was closed (server closed the connection unexpectedly)",
       "the database server did not answer in time"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmcorr::dbCauseOf(c.code, c.text), c.cause) << c.code << " " << c.text;
  }
}

TEST(DbFailure, NoRecordedFailureHasNoCause) { EXPECT_EQ(fmcorr::dbCauseOf(std::nullopt), ""); }

// Opening the store fails in one of three stages; only a failure of reach is
// called unreachable.
TEST(DbFailure, AFailedOpeningNamesWhatFailed) {
  const struct {
    SAErrorClass errorClass;
    const char* code;
    const char* text;
    // The operation changes the answer for the same code: 23505 while creating tables is a refused
    // statement, since no values of the user's are involved, but 23505 from a service's insert is
    // refused values. Likewise a URL that cannot be read must not be called unreachable, because
    // no connection was tried.
    const char* operation;
    const char* cause;
  } cases[] = {
      {SAErrorClass::Refused, "23505",
       "ERROR:  duplicate key value violates unique constraint \"pg_type_typname_nsp_index\"",
       Korvufmdb::kOpenCreatingTables, "the database refused the statement"},
      {SAErrorClass::Statement, "42501", "ERROR:  permission denied for schema public",
       Korvufmdb::kOpenCreatingTables, "the database refused the statement"},
      {SAErrorClass::Unavailable, "", "cannot connect to postgresql://fm@db/a: Connection refused",
       Korvufmdb::kOpenConnecting, "the database is unreachable"},
      {SAErrorClass::Statement, "", "database URL: the port is not a number", Korvufmdb::kOpenReadingUrl,
       "the database could not be opened"},
      // A key conflict of a service's own rows is the values'.
      {SAErrorClass::Refused, "23505", "duplicate key value", "CProcessAlmCorrId::oneInsertIntoDB",
       "the database refused the values"},
  };
  for (const auto& c : cases) {
    // The initializer follows the order of DbFailure's members: class, code, text, operation.
    const Korvufmdb::DbFailure failure{c.errorClass, c.code, c.text, c.operation};
    EXPECT_EQ(fmcorr::dbCauseOf(failure), c.cause) << c.operation << " " << c.text;
  }
}

TEST(DbFailure, AUrlIsShownWithoutAPassword) {
  EXPECT_EQ(fmcorr::displayDbUrl("sqlite:store.db"), "sqlite:store.db");
  // Only the absence of the password is required, so what is shown in its place may change freely.
  EXPECT_EQ(fmcorr::displayDbUrl("postgresql://fm:SECRET@db/alarms").find("SECRET"), std::string::npos);
}

}  // namespace
