// A configuration directory and a KORVU_ROOT of the test's own, trace capture
// on, and every engine destroyed at the end, for the product's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fm/correlate_engine.h"
#include "host/HostEnv.h"
#include "host/Trace.h"

namespace fmtest {

namespace fs = std::filesystem;

// Gives each test a fresh directory under the gtest temporary directory, points the library's
// configuration path and KORVU_ROOT into it, and turns trace capture on. Tests adjust the files
// through writeFile and addPlugin before they ask for an engine, because start-up reads them. A
// derived fixture that overrides SetUp or TearDown has to call these versions too.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process ID, suite and test name keep parallel runs apart, as in
    // fmc-4711-EngineStartup.EndsInOneOfFourStates.
    root_ = fs::path(::testing::TempDir()) / ("fmc-" + std::to_string(::getpid()) + "-" + uniqueName());
    // A leftover directory of the same name would make the copy_file below throw, since it does
    // not overwrite.
    fs::remove_all(root_);
    fs::create_directories(configDir());
    fs::copy_file(fs::path(FMC_EXAMPLES_DIR) / "config" / "vt_conf.ini", configDir() / "vt_conf.ini");
    writeFile("alarm_lconf.xml",
              "<tesk><correlate><cor_ext_name> boardName </cor_ext_name></correlate>"
              "<fields><field name=\"boardName\" type=\"7\" group=\"2\" index=\"1\"/>"
              "<field name=\"siteName\" type=\"1\" group=\"2\" index=\"2\"/></fields></tesk>");
    Korvufm::setLocalStaticCfgPath(configDir().string());
    ::setenv("KORVU_ROOT", (root_ / "korvu").c_str(), 1);
    Korvufm::TraceClient::Instance()->setCapture(true);
    Korvufm::TraceClient::Instance()->setLevel(2);
  }

  void TearDown() override {
    // Engines go first, while the configuration and plug-in files they were started from still
    // exist.
    Korvufm::CCorrelateEngine::Destroy();
    fs::remove_all(root_);
  }

  fs::path configDir() const { return root_ / "config"; }
  fs::path pluginDir() const {
    return root_ / "korvu" / "common" / "alarm" / "plugins" / "fm" / "productCorrelation";
  }

  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(configDir() / name) << text;
  }

  // Puts a library (or any file) into the plug-in directory under `name`.
  void addPlugin(const std::string& from, const std::string& name) {
    fs::create_directories(pluginDir());
    fs::copy_file(from, pluginDir() / name, fs::copy_options::overwrite_existing);
  }

  static bool traced(const std::string& text) { return Korvufm::TraceClient::Instance()->hasTrace(text); }
  static std::size_t tracedCount(const std::string& text) {
    return Korvufm::TraceClient::Instance()->count(text);
  }

 private:
  static std::string uniqueName() {
    // current_test_info is null outside a running test, so this may be called only from SetUp or
    // later.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
  }
  fs::path root_;
};

}  // namespace fmtest
