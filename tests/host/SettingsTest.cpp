// The FM server's settings, the maintenance switch and the service flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "host/DBMaintain.h"
#include "host/HostEnv.h"
#include "host/ResultCode.h"
#include "host/Settings.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::CCorrelateMaintain;
using Korvufm::CFMServiceFlag;
using Korvufm::CKorvuSettingOP;

namespace {

// Feeds the one shared settings object from small ini files, FMC_DB_URL and setters, and reads the
// outcome back through its getters and lastError. The first getter or setter after a reset reads
// the configuration directory, so a test names the directory before it touches a value. Each load
// starts from the defaults again, and for the database URL a setter wins over the environment,
// which wins over the file. The object, the directory and the environment are shared by the whole
// process, which is why the fixture puts them back.
const std::string kData = FMHOST_TEST_DATA_DIR;

// Gives each test a settings object that has read nothing yet, so a test can choose its directory
// or file first.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests read the database URL from files; the suite's environment names one too.
    ::unsetenv("FMC_DB_URL");
    // Makes the next access count as the first use again, whatever earlier tests loaded or set.
    settings->resetForTests();
  }
  void TearDown() override {
    // The directory often belongs to a ScratchDir local to the test body, which is already removed
    // when this runs. It is cleared so that no later first use looks there.
    Korvufm::setLocalStaticCfgPath("");
    settings->resetForTests();
  }
  CKorvuSettingOP* settings = CKorvuSettingOP::instance();
};

// The defaults of settings read from `dir`, where the default store lies.
void expectDefaults(CKorvuSettingOP* settings, const std::string& dir) {
  // These are also the values a failed load must leave, so tests call this after failures as well
  // as after a reset.
  EXPECT_EQ(settings->getCorEngineNum(), 1);
  EXPECT_EQ(settings->getCorEngineClassType(), 1);
  long limit = 77;
  // The record limit has no default: its absence is told by the return code, and the caller's 77
  // must stay as it was.
  EXPECT_EQ(settings->getCurAlmMaxRecordNum(limit), ResultCode::kFailed);
  EXPECT_EQ(limit, 77);
  EXPECT_EQ(settings->getDbUrl(), "sqlite:" + dir + "/fmcorr.db");
  EXPECT_EQ(settings->getTraceLevel(), 3);
  EXPECT_EQ(settings->getTraceFile(), "");
}

}  // namespace

TEST_F(SettingsTest, DefaultsWhenTheDirectoryHoldsNoFile) {
  ScratchDir empty;
  Korvufm::setLocalStaticCfgPath(empty.path());
  // The first getter in here triggers the read that fills lastError, so the check of the message
  // has to come after it.
  expectDefaults(settings, empty.path());
  EXPECT_NE(settings->lastError().find(empty.path() + "/fm_settings.ini: cannot be read"), std::string::npos)
      << settings->lastError();

  // The second path is the directory itself, which must be reported like a missing file.
  for (const std::string& unreadable : {empty.path() + "/absent.ini", empty.path()}) {
    // A value other than the default, so that the defaults seen below prove that even a failed
    // load discards earlier values.
    settings->setCorEngineNum(5);
    EXPECT_EQ(settings->load(unreadable), ResultCode::kFailed) << unreadable;
    // rfind from position 0 matches only at the start, so the message must begin with the path.
    EXPECT_EQ(settings->lastError().rfind(unreadable + ": cannot be read", 0), 0u) << settings->lastError();
    // The default store lies beside the named file. For /tmp/x/absent.ini that is /tmp/x, but for
    // the directory /tmp/x taken as the file it is /tmp.
    expectDefaults(settings, std::filesystem::path(unreadable).parent_path().string());
  }
}

TEST_F(SettingsTest, DatabaseUrlFormsAndPasswords) {
  ScratchDir dir;
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      {"sqlite:/var/lib/fm/fmcorr.db", true},
      {"postgresql://fm@db.example.net:5432/alarms", true},
      {"postgres://db/alarms", true},
      {"sqlite:", false},
      {"postgresql://fm:s3cret@db/alarms", false},
      {"postgresql://db/alarms?Password=s3cret", false},
      {"mysql://fm:s3cret@db/alarms", false},
  };
  // The same file is rewritten for each URL, and every load has to forget the URL before it.
  for (const auto& c : cases) {
    const std::string file = dir.write("fm_settings.ini", std::string("[database]\nurl = ") + c.url + "\n");
    EXPECT_EQ(settings->load(file), c.accepted ? ResultCode::kSuccess : ResultCode::kFailed) << c.url;
    // A refused URL is not kept in part: the default store under the file's directory takes its
    // place.
    EXPECT_EQ(settings->getDbUrl(), c.accepted ? c.url : "sqlite:" + dir.path() + "/fmcorr.db");
    // The message says why a URL was refused without repeating its password. This holds for a
    // password in the user part, for one in the query whatever its capitals, and for an unknown
    // scheme.
    EXPECT_EQ(settings->lastError().find("s3cret"), std::string::npos) << settings->lastError();
  }
}

// A relative SQLite file in the settings lies in the directory of the settings
// file, wherever the process runs; any other URL, and a URL from the
// environment or a setter (a command line's), is taken as written.
TEST_F(SettingsTest, RelativeSqlitePathIsTakenUnderTheSettingsDirectory) {
  ScratchDir config, elsewhere;
  // The process runs in a directory other than the configuration's, so a path resolved against the
  // wrong one would show in the result.
  ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
  const std::string dir = config.path();
  // "../store.db" is folded as well as joined: under /tmp/x it reads as /tmp/store.db, without the
  // dots. The options after "?" stay attached to the joined path.
  const struct {
    const char* written;
    std::string read;
  } cases[] = {
      {"sqlite:store.db", "sqlite:" + dir + "/store.db"},
      {"sqlite:data/store.db?mode=ro&busy_timeout_ms=200",
       "sqlite:" + dir + "/data/store.db?mode=ro&busy_timeout_ms=200"},
      {"sqlite:../store.db", "sqlite:" + std::filesystem::path(dir).parent_path().string() + "/store.db"},
      {"sqlite:odd?name.db", "sqlite:" + dir + "/odd?name.db"},  // a '?' not followed by options
      {"sqlite:/var/lib/fm/fmcorr.db", "sqlite:/var/lib/fm/fmcorr.db"},
      {"sqlite::memory:", "sqlite::memory:"},
      {"postgresql://fm@db.example.net/alarms", "postgresql://fm@db.example.net/alarms"},
  };
  for (const auto& c : cases) {
    const std::string file =
        config.write("fm_settings.ini", std::string("[database]\nurl = ") + c.written + "\n");
    EXPECT_EQ(settings->load(file), ResultCode::kSuccess) << settings->lastError();
    EXPECT_EQ(settings->getDbUrl(), c.read) << c.written;
  }

  // Without a url the default file lies there too; a settings file named
  // relative to the working directory at load time means the same directory.
  config.write("fm_settings.ini", "[trace]\nlevel = 3\n");
  EXPECT_EQ(settings->load(dir + "/fm_settings.ini"), ResultCode::kSuccess);
  EXPECT_EQ(settings->getDbUrl(), "sqlite:" + dir + "/fmcorr.db");
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  config.write("fm_settings.ini", "[database]\nurl = sqlite:store.db\n");
  // Loaded by its bare name while the process stands in the configuration directory.
  EXPECT_EQ(settings->load("fm_settings.ini"), ResultCode::kSuccess);
  // The process moves away before the URL is read, so the result shows that the directory was
  // fixed when the file was loaded.
  ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
  EXPECT_EQ(settings->getDbUrl(), "sqlite:" + dir + "/store.db");

  ::setenv("FMC_DB_URL", "sqlite:from-env.db", 1);
  // The file still names sqlite:store.db, but the relative URL of the environment replaces it and
  // is not joined to the directory.
  EXPECT_EQ(settings->load(dir + "/fm_settings.ini"), ResultCode::kSuccess);
  EXPECT_EQ(settings->getDbUrl(), "sqlite:from-env.db");
  ::unsetenv("FMC_DB_URL");
  settings->setDbUrl("sqlite:from-command-line.db");
  EXPECT_EQ(settings->getDbUrl(), "sqlite:from-command-line.db");
}

// The store a server opens through the settings of its configuration
// directory is made there, or kept in memory as the example's is, and never
// in the directory the process runs in.
TEST_F(SettingsTest, OpeningTheStoreMakesNoFileInTheWorkingDirectory) {
  ScratchDir config, elsewhere;
  config.write("fm_settings.ini", "[database]\nurl = sqlite:store.db\n");
  ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
  Korvufmdb::CDBMaintain* maintain = Korvufmdb::CDBMaintain::instance();
  // One directory keeps its store in a file and the other in memory; neither may leave anything
  // where the process runs.
  for (const std::string& dir : {config.path(), std::string(FMC_EXAMPLES_DIR) + "/config"}) {
    SCOPED_TRACE(dir);
    Korvufm::setLocalStaticCfgPath(dir);
    // Without the reset the second round would go on using the settings read from the first
    // directory.
    settings->resetForTests();
    ASSERT_EQ(maintain->Init(1), ResultCode::kSuccess) << maintain->lastError();
    // Closed in each round, so that the next Init opens the store of its own directory.
    maintain->close();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  }
  // Shows that the first round did create a file, so the empty working directory above does not
  // merely mean that nothing was opened.
  EXPECT_TRUE(std::filesystem::exists(config.path() + "/store.db"));
}

TEST_F(SettingsTest, FirstUseReadsTheExampleConfigurationDirectory) {
  Korvufm::setLocalStaticCfgPath(std::string(FMC_EXAMPLES_DIR) + "/config");
  // No load is called here; this getter alone makes the object read the directory set above.
  EXPECT_EQ(settings->getCorEngineNum(), 1);
  long limit = 0;
  EXPECT_EQ(settings->getCurAlmMaxRecordNum(limit), ResultCode::kSuccess);
  EXPECT_EQ(limit, 200000);
  // The example store is kept in memory: an installed configuration directory
  // is not written to, and a program run from anywhere makes no file.
  EXPECT_EQ(settings->getDbUrl(), "sqlite::memory:");
  EXPECT_EQ(settings->getTraceFile(), "");  // the inline comment is not the value
  // An empty text means that the example file was read without a single complaint.
  EXPECT_EQ(settings->lastError(), "");
}

TEST_F(SettingsTest, FileValuesReplaceTheDefaults) {
  ASSERT_EQ(settings->load(kData + "/settings_full.ini"), ResultCode::kSuccess) << settings->lastError();
  EXPECT_EQ(settings->getCorEngineNum(), 3);
  EXPECT_EQ(settings->getCorEngineClassType(), 0);
  long limit = 0;
  EXPECT_EQ(settings->getCurAlmMaxRecordNum(limit), ResultCode::kSuccess);
  EXPECT_EQ(limit, 1000);
  EXPECT_EQ(settings->getDbUrl(), "postgresql://fm@db.example.net/alarms");
  EXPECT_EQ(settings->getTraceLevel(), 5);
  EXPECT_EQ(settings->getTraceFile(), "/var/log/fmcorr.log");

  // A second load starts from the defaults again: no limit is carried over.
  ASSERT_EQ(settings->load(kData + "/settings_no_limit.ini"), ResultCode::kSuccess);
  EXPECT_EQ(settings->getCorEngineNum(), 2);
  // The second file gives no limit, so the call fails and the variable keeps the 1000 of the first
  // file.
  EXPECT_EQ(settings->getCurAlmMaxRecordNum(limit), ResultCode::kFailed);
  EXPECT_EQ(limit, 1000);
  EXPECT_EQ(settings->getDbUrl(), "sqlite:" + kData + "/fmcorr.db");
}

TEST_F(SettingsTest, BadValuesAreReportedByLineAndLeaveTheDefaults) {
  const std::string file = kData + "/settings_bad.ini";
  EXPECT_EQ(settings->load(file), ResultCode::kFailed);
  const std::string& errors = settings->lastError();
  // The numbers are lines of settings_bad.ini, so inserting a line there shifts the ones after it
  // and this table has to follow.
  const struct {
    int line;
    const char* says;
  } expected[] = {
      {2, "engine_count: 'abc' is not a whole number from 1 to 5"},
      {3, "engine_class_type: '2' is not a whole number from 0 to 1"},
      {4, "record_limit: '-5' is not a whole number from 1 up"},
      {5, "unknown key 'engine_cout' in [correlation]"},
      {7, "url: the URL holds a password; give it in FMC_DB_PASSWORD instead"},
      {10, "not a 'name = value' line or a [section]"},
  };
  for (const auto& e : expected) {
    // Each message is looked for separately with its file and line, so one bad line must not stop
    // the reading of those after it.
    EXPECT_NE(errors.find(file + ":" + std::to_string(e.line) + ": " + e.says), std::string::npos)
        << "line " << e.line << " in:\n"
        << errors;
  }
  EXPECT_EQ(settings->getCorEngineNum(), 1);
  EXPECT_EQ(settings->getCorEngineClassType(), 1);
  long limit = 77;
  // The refused "-5" leaves no limit at all, just as if the key had not been given.
  EXPECT_EQ(settings->getCurAlmMaxRecordNum(limit), ResultCode::kFailed);
  EXPECT_EQ(settings->getDbUrl(), "sqlite:" + kData + "/fmcorr.db");
  EXPECT_EQ(settings->getTraceLevel(), 4);  // the good line of the file still counts
}

TEST_F(SettingsTest, EnvironmentDatabaseUrlWinsOverTheFileAndASetterOverBoth) {
  ::setenv("FMC_DB_URL", "sqlite:/tmp/from-env.db", 1);
  ASSERT_EQ(settings->load(kData + "/settings_no_limit.ini"), ResultCode::kSuccess);
  EXPECT_EQ(settings->getDbUrl(), "sqlite:/tmp/from-env.db");
  settings->setDbUrl("sqlite:/tmp/set.db");
  EXPECT_EQ(settings->getDbUrl(), "sqlite:/tmp/set.db");

  // A password in the environment's URL is refused like one in the file.
  ::setenv("FMC_DB_URL", "postgresql://fmc:secret@db/fm", 1);
  // One refused URL makes the whole load fail, even though the same file loads well without it
  // above.
  EXPECT_EQ(settings->load(kData + "/settings_no_limit.ini"), ResultCode::kFailed);
  EXPECT_NE(settings->lastError().find("FMC_DB_URL: the URL holds a password"), std::string::npos);
  EXPECT_EQ(settings->lastError().find("secret"), std::string::npos);
  EXPECT_EQ(settings->getDbUrl(), "sqlite:" + kData + "/fmcorr.db");
  ::unsetenv("FMC_DB_URL");
}

TEST_F(SettingsTest, EnvironmentDatabaseUrlHoldsWhenTheFileCannotBeRead) {
  ScratchDir empty;
  ::setenv("FMC_DB_URL", "sqlite:/tmp/from-env.db", 1);
  for (const std::string& unreadable : {empty.path() + "/absent.ini", empty.path()}) {
    EXPECT_EQ(settings->load(unreadable), ResultCode::kFailed) << unreadable;
    // The load reports failure, yet the environment's URL must be in force instead of the default
    // store.
    EXPECT_EQ(settings->getDbUrl(), "sqlite:/tmp/from-env.db") << unreadable;
  }
  ::unsetenv("FMC_DB_URL");
}

TEST_F(SettingsTest, OverlongLineIsReportedNotSplit) {
  ScratchDir dir;
  const std::string file = dir.write(
      "fm_settings.ini", "[database]\nurl = sqlite:" + std::string(300, 'x') + "\n[trace]\nlevel = 2\n");
  EXPECT_EQ(settings->load(file), ResultCode::kFailed);
  EXPECT_NE(settings->lastError().find(file + ":2: line longer than"), std::string::npos)
      << settings->lastError();
  EXPECT_EQ(settings->lastError().find(file + ":3"), std::string::npos) << settings->lastError();
  EXPECT_EQ(settings->getDbUrl(), "sqlite:" + dir.path() + "/fmcorr.db");
  // Reading goes on behind the long line, so the trace level is still taken.
  EXPECT_EQ(settings->getTraceLevel(), 2);
}

// Settings are a few lines: a file beyond 1 MiB, or an endless one, is named
// as too large once it has read that much, and nothing in it is taken.
TEST_F(SettingsTest, ASettingsFileBeyondOneMebibyteIsRefused) {
  ScratchDir dir;
  // The blank lines alone are 1048576 bytes, so the text around them takes the file over the
  // limit.
  const std::string large =
      dir.write("fm_settings.ini", "[trace]\nlevel = 2\n" + std::string(1 << 20, '\n') + "[database]\n");
  // /dev/zero has no end, so this returns only if reading stops at the limit instead of first
  // fetching the whole file.
  for (const std::string& file : {large, std::string("/dev/zero")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(settings->load(file), ResultCode::kFailed);
    EXPECT_EQ(settings->lastError(),
              file + ": larger than 1048576 bytes (1 MiB), the most a settings file may hold");
    // The level 2 stands at the very top of the large file, yet the default 3 must remain: what
    // was read before the limit is dropped.
    EXPECT_EQ(settings->getTraceLevel(), 3);
  }
}

TEST_F(SettingsTest, SettersOutliveTheFirstUseAndResetRestoresDefaults) {
  Korvufm::setLocalStaticCfgPath(std::string(FMC_EXAMPLES_DIR) + "/config");
  settings->setCorEngineNum(4);  // the first use reads the file before this lands
  settings->setCorEngineClassType(0);
  settings->setDbUrl("sqlite:/tmp/other.db");
  EXPECT_EQ(settings->getCorEngineNum(), 4);
  EXPECT_EQ(settings->getCorEngineClassType(), 0);
  EXPECT_EQ(settings->getDbUrl(), "sqlite:/tmp/other.db");

  long limit = 0;
  // Removes the limit of 200000 read from the example file, which brings back the failure code of
  // an absent limit.
  settings->clearRecordLimit();
  EXPECT_EQ(settings->getCurAlmMaxRecordNum(limit), ResultCode::kFailed);
  settings->setCurAlmMaxRecordNum(1000);
  EXPECT_EQ(settings->getCurAlmMaxRecordNum(limit), ResultCode::kSuccess);
  EXPECT_EQ(limit, 1000);

  ScratchDir empty;
  Korvufm::setLocalStaticCfgPath(empty.path());
  // Changing the directory is not enough once the settings have been read; the reset makes the
  // next getter read the new one.
  settings->resetForTests();
  expectDefaults(settings, empty.path());
}

TEST_F(SettingsTest, ConcurrentReadersSeeWholeLoads) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const long engines = settings->getCorEngineNum();
        long limit = 0;
        // A load may fall between the two getters, so each answer is checked alone and never
        // against the other.
        const long rc = settings->getCurAlmMaxRecordNum(limit);
        // The full file gives 3 engines and the bad one leaves the default 1; another number would
        // be a half-finished load.
        if (engines != 1 && engines != 3) ++torn;
        // Having no limit is a valid answer while the bad file is in force, but a limit that is
        // reported must be the full file's 1000.
        if (rc == ResultCode::kSuccess && limit != 1000) ++torn;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    // The return code is ignored because every other load fails by design; only the change of
    // values matters here.
    settings->load(kData + (i % 2 ? "/settings_full.ini" : "/settings_bad.ini"));
  }
  // Set before the joins, since the readers loop until they see it.
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(SettingsSwitches, EngineSwitchOnAndServiceRunningByDefaultBothSteerable) {
  CCorrelateMaintain* maintain = CCorrelateMaintain::Instance();
  CFMServiceFlag* service = CFMServiceFlag::instance();
  EXPECT_TRUE(maintain->GetEngineSwitchTag());
  EXPECT_EQ(service->getServiceStatus(), 0);
  maintain->setEngineSwitchTag(false);
  service->setServiceStatus(CFMServiceFlag::SERVICE_STOPPING);
  // Fetched anew to show that the switch belongs to the shared object and is seen by every user of
  // it.
  EXPECT_FALSE(CCorrelateMaintain::Instance()->GetEngineSwitchTag());
  EXPECT_EQ(CFMServiceFlag::instance()->getServiceStatus(), 1);
  // Both objects outlive the test, so the switch and the service status are put back to their
  // defaults for the tests after it.
  maintain->setEngineSwitchTag(true);
  service->setServiceStatus(0);
}
