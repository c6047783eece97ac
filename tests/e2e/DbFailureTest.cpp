// The cause of a database failure in words, for both backends: what the
// replay's messages say when the store could not be written.
#include <gtest/gtest.h>

#include "common/DbFailure.h"
#include "host/Trace.h"

namespace {

TEST(DbFailure, EachBackendsCodesNameTheSameCauses) {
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

TEST(DbFailure, TheLatestTracedFailureIsTakenOnce) {
  Korvufm::TraceClient::Instance()->setOutputNone();
  fmcorr::watchDbFailures();
  FM_TRACE(5, 16, "%s SAException(%s): %s", "CurAlmMgr::addRecords", "5", "database is locked");
  FM_TRACE(5, 16, "%s SAException(%s): %s", "CurAlmMgr::addRecords", "13", "database or disk is full");
  EXPECT_EQ(fmcorr::takeDbFailureCause(), "the disk is full");
  EXPECT_EQ(fmcorr::takeDbFailureCause(), "");
}

// Opening the store fails in one of two stages; only a failure of reach is
// called unreachable.
TEST(DbFailure, AFailedOpeningNamesWhatFailed) {
  Korvufm::TraceClient::Instance()->setOutputNone();
  fmcorr::watchDbFailures();
  const struct {
    const char* trace;
    const char* cause;
  } cases[] = {
      {"CDBMaintain::Init cannot create the tables of postgresql://fm@db/a SAException(23505): ERROR:  "
       "duplicate "
       "key value violates unique constraint \"pg_type_typname_nsp_index\"",
       "the database refused the statement"},
      {"CDBMaintain::Init cannot create the tables of postgresql://fm@db/a SAException(42501): ERROR:  "
       "permission "
       "denied for schema public",
       "the database refused the statement"},
      {"CDBMaintain::Init cannot open postgresql://fm@db/a SAException(): cannot connect to "
       "postgresql://fm@db/a: "
       "Connection refused",
       "the database is unreachable"},
      {"CDBMaintain::Init database URL: the port is not a number", "the database could not be opened"},
  };
  for (const auto& c : cases) {
    FM_TRACE(5, 16, "%s", c.trace);
    // Said by a later caller that found no pool: the reason stays the one above.
    FM_TRACE(5, 16, "CFMDBTools::ExecuteSQL no database connection, sql:%s", "delete from t");
    EXPECT_EQ(fmcorr::takeDbFailureCause(), c.cause) << c.trace;
  }
}

TEST(DbFailure, AUrlIsShownWithoutAPassword) {
  EXPECT_EQ(fmcorr::displayDbUrl("sqlite:store.db"), "sqlite:store.db");
  EXPECT_EQ(fmcorr::displayDbUrl("postgresql://fm:SECRET@db/alarms").find("SECRET"), std::string::npos);
}

}  // namespace
