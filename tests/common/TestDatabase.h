// A fresh, empty database for one test, on SQLite (a file in a scratch
// directory) or on the PostgreSQL test server named by FMC_TEST_PG_URL (a
// database of its own, dropped at the end), with the host's settings pointed
// at it. Without a server the PostgreSQL cases skip, loudly, unless
// FMC_REQUIRE_PG is set (as the test script sets it): then they fail.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/DBMaintain.h"
#include "host/Settings.h"
#include "host/SqlAccess.h"

class TestDatabase {
 public:
  // Sets up the database of `backend` ("sqlite" or "postgresql"). False with
  // the reason when the test cannot run here.
  bool open(const std::string& backend, std::string& reason) {
    backend_ = backend;
    if (backend == "sqlite") {
      std::string pattern = (std::filesystem::temp_directory_path() / "fmcdb-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) {
        reason = "no scratch directory";
        return false;
      }
      dir_ = pattern;
      url_ = "sqlite:" + dir_ + "/store.db";
    } else {
      const char* server = std::getenv("FMC_TEST_PG_URL");
      const char* password = std::getenv("FMC_TEST_PG_PASSWORD");
      if (!server || !*server) {
        reason = "no PostgreSQL test server (FMC_TEST_PG_URL unset; scripts/test.sh starts one)";
        return false;
      }
      ::setenv("FMC_DB_PASSWORD", password ? password : "", 1);
      DbUrl admin;
      std::string problem;
      if (!DbUrl::parse(server, admin, problem)) {
        reason = "FMC_TEST_PG_URL: " + problem;
        return false;
      }
      static std::atomic<int> serial{0};
      database_ = "fmc_t" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
      admin_ = std::make_unique<SAConnection>(admin, password ? password : "");
      try {
        admin_->Connect();
        admin_->run("create database " + database_);
      } catch (const SAException& error) {
        reason = "PostgreSQL test server: " + error.ErrText();
        admin_.reset();
        return false;
      }
      DbUrl mine = admin;
      mine.database = database_;
      url_ = mine.display();
    }
    Korvufm::CKorvuSettingOP::instance()->setDbUrl(url_);
    return true;
  }

  ~TestDatabase() {
    Korvufmdb::CDBMaintain::instance()->close();
    if (admin_) {
      try {
        admin_->run("drop database if exists " + database_ + " with (force)");
      } catch (const SAException&) {
        // The server may have been stopped by the test; its directory goes anyway.
      }
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& url() const { return url_; }
  const std::string& backend() const { return backend_; }
  bool isSqlite() const { return backend_ == "sqlite"; }
  const std::string& dir() const { return dir_; }

  // A connection of the test's own, beside the host's pool.
  std::unique_ptr<SAConnection> connect() const {
    DbUrl url;
    std::string problem;
    DbUrl::parse(url_, url, problem);
    const char* password = std::getenv("FMC_DB_PASSWORD");
    auto connection = std::make_unique<SAConnection>(url, isSqlite() || !password ? "" : password);
    connection->Connect();
    return connection;
  }
  long long count(const std::string& sql) const { return connect()->queryNumber(sql); }
  std::vector<std::vector<std::string>> rows(const std::string& sql) const {
    return connect()->queryTexts(sql);
  }

 private:
  std::string backend_;
  std::string url_;
  std::string dir_;
  std::string database_;
  std::unique_ptr<SAConnection> admin_;
};

// Base of the tests that run on each backend.
class DbBackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string reason;
    if (!db.open(GetParam(), reason)) {
      if (GetParam() == "postgresql" && !std::getenv("FMC_REQUIRE_PG")) {
        std::fprintf(stderr, "\n*** PostgreSQL test SKIPPED: %s ***\n\n", reason.c_str());
        GTEST_SKIP() << "PostgreSQL test SKIPPED: " << reason;
      }
      FAIL() << GetParam() << " database: " << reason;
    }
  }
  void TearDown() override { SACommand::setBeforeExecuteHook(nullptr); }

  TestDatabase db;
};

inline std::string backendName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

#define FMC_DB_BACKENDS(suite) \
  INSTANTIATE_TEST_SUITE_P(Db, suite, ::testing::Values("sqlite", "postgresql"), backendName)
