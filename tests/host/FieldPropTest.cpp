// Alarm field properties: built-in fields and definitions read from XML.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "host/AlarmFieldProp.h"
#include "host/HostEnv.h"
#include "host/ResultCode.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::XRFMAlarmFieldProp;
using Korvufm::XRFMAlarmFieldPropManager;

namespace {

// Directory of the fixture files, with no trailing slash: each use adds "/name", and the bare
// value serves as the directory-instead-of-a-file case.
const std::string kData = FMHOST_TEST_DATA_DIR;

// The manager is one instance for the whole process, and so is the configuration path. Each test
// therefore starts from a reset manager and leaves a reset one behind, or definitions loaded by
// one test would show up in the next.
class FieldPropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory holds no alarm_lconf.xml. It has to be set before the test's first lookup,
    // because that lookup is what reads the file from this path.
    Korvufm::setLocalStaticCfgPath(empty.path());
    manager->resetForTests();
  }
  void TearDown() override {
    Korvufm::setLocalStaticCfgPath("");
    manager->resetForTests();
  }
  // ASSERT_NE returns from this helper only, so a missing built-in field ends the loop while the
  // calling test goes on.
  void expectBuiltIns() {
    for (const std::string& name :
         {XRFMAlarmFieldProp::ALARM_FIELD_NAME_LOCATION, XRFMAlarmFieldProp::ALARM_FIELD_NAME_APPENDINFO}) {
      const XRFMAlarmFieldProp* prop = manager->getProp(name);
      ASSERT_NE(prop, nullptr) << name;
      EXPECT_EQ(prop->getName(), name);
      EXPECT_EQ(prop->getType(), XRFMAlarmFieldProp::TYPE_BASIC) << name;
    }
  }
  ScratchDir empty;
  XRFMAlarmFieldPropManager* manager = XRFMAlarmFieldPropManager::instance();
};

}  // namespace

TEST_F(FieldPropTest, BuiltInFieldsWithoutAnyFile) {
  EXPECT_EQ(XRFMAlarmFieldProp::ALARM_FIELD_NAME_LOCATION, "location");
  EXPECT_EQ(XRFMAlarmFieldProp::ALARM_FIELD_NAME_APPENDINFO, "appendinfo");
  expectBuiltIns();
  EXPECT_EQ(manager->getProp("boardName"), nullptr);
  EXPECT_EQ(manager->getProp(""), nullptr);
  // The lookups above tried to load the file; the failure does not reach their caller except
  // through lastError().
  EXPECT_NE(manager->lastError().find("alarm_lconf.xml: cannot be read"), std::string::npos);
}

TEST_F(FieldPropTest, FirstUseReadsTheExampleConfigurationDirectory) {
  // Replaces the empty directory from SetUp before anything is looked up. loadFromXml is not
  // called here, so the getProp below has to bring about the read itself.
  Korvufm::setLocalStaticCfgPath(std::string(FMC_EXAMPLES_DIR) + "/config");
  const XRFMAlarmFieldProp* board = manager->getProp("boardName");
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->getType(), XRFMAlarmFieldProp::TYPE_STR_EXT);
  EXPECT_EQ(board->getParamGroup(), 2);
  EXPECT_EQ(board->getParamIndex(), 1);
  expectBuiltIns();
  EXPECT_EQ(manager->lastError(), "");
}

TEST_F(FieldPropTest, GoodEntriesLoadAndBadOnesAreReportedByLine) {
  const std::string file = kData + "/lconf_fields.xml";
  // Partly failed means that the good entries are in use although others were refused.
  EXPECT_EQ(manager->loadFromXml(file), ResultCode::kPartlyFailed);
  // Expected values as plain numbers: 7 is TYPE_STR_EXT, and 0, 0 is what group and index read as
  // when an entry gives no position.
  const struct {
    const char* name;
    int type, group, index;
  } loaded[] = {
      {"boardName", 7, 2, 1},
      {"shelfName", 7, 3, 4},  // the name is trimmed
      {"neIp", 1, 0, 0},       // no position needed outside the extension fields
  };
  for (const auto& f : loaded) {
    const XRFMAlarmFieldProp* prop = manager->getProp(f.name);
    ASSERT_NE(prop, nullptr) << f.name;
    EXPECT_EQ(prop->getType(), f.type) << f.name;
    EXPECT_EQ(prop->getParamGroup(), f.group) << f.name;
    EXPECT_EQ(prop->getParamIndex(), f.index) << f.name;
  }
  // One load gathers all its problems in a single text, so each expected line is searched for in
  // it.
  const std::string errors = manager->lastError();
  for (const std::string& says :
       {file + ":7: field without a name", file + ":8: field 'noType': type '' is not a whole number",
        file + ":9: field 'badType': type 'seven' is not a whole number",
        file + ":10: field 'noIndex': index '' is not a whole number",
        file + ":11: field 'location' is built in and cannot be redefined"}) {
    EXPECT_NE(errors.find(says), std::string::npos) << says << " in:\n" << errors;
  }
  // A bad entry is dropped whole: noIndex is reported for its index alone, yet it is not kept with
  // a default position.
  for (const char* skipped : {"noType", "badType", "noIndex"}) EXPECT_EQ(manager->getProp(skipped), nullptr);
  expectBuiltIns();
}

TEST_F(FieldPropTest, FailedLoadKeepsTheDefinitionsItFound) {
  ASSERT_EQ(manager->loadFromXml(std::string(FMC_EXAMPLES_DIR) + "/config/alarm_lconf.xml"),
            ResultCode::kSuccess);
  const std::string broken = kData + "/lconf_broken.xml";
  EXPECT_EQ(manager->loadFromXml(broken), ResultCode::kFailed);
  EXPECT_EQ(manager->lastError().rfind(broken + ":6: ", 0), 0u) << manager->lastError();
  EXPECT_EQ(manager->loadFromXml(kData + "/no_such_file.xml"), ResultCode::kFailed);
  EXPECT_EQ(manager->loadFromXml(kData), ResultCode::kFailed);
  // An exact comparison: the text is that of the latest load alone, with nothing left over from
  // the two failures before it.
  EXPECT_EQ(manager->lastError(), kData + ": cannot be read");
  // Still the definition from the first load, after three failed ones.
  EXPECT_NE(manager->getProp("boardName"), nullptr);
}

TEST_F(FieldPropTest, ReloadReplacesAndHeldRecordsStayValid) {
  ASSERT_EQ(manager->loadFromXml(std::string(FMC_EXAMPLES_DIR) + "/config/alarm_lconf.xml"),
            ResultCode::kSuccess);
  // The raw pointer is kept across the reload and the clear below. Callers hold such pointers
  // without a lock, so a record that leaves the table must stay readable.
  const XRFMAlarmFieldProp* held = manager->getProp("portName");
  ASSERT_NE(held, nullptr);

  // A partly failed load replaces the whole set, unlike a failed one, which leaves the old set in
  // place.
  EXPECT_EQ(manager->loadFromXml(kData + "/lconf_fields.xml"), ResultCode::kPartlyFailed);
  EXPECT_EQ(manager->getProp("portName"), nullptr) << "a reload replaces, it does not merge";
  EXPECT_EQ(held->getName(), "portName");

  manager->addProp(XRFMAlarmFieldProp("rackName", XRFMAlarmFieldProp::TYPE_STR_EXT, 4, 2));
  // Taking a built-in name has no effect: expectBuiltIns at the end still finds "location" as
  // TYPE_BASIC.
  manager->addProp(XRFMAlarmFieldProp("location", XRFMAlarmFieldProp::TYPE_STR_EXT, 9, 9));
  ASSERT_NE(manager->getProp("rackName"), nullptr);
  EXPECT_EQ(manager->getProp("rackName")->getParamGroup(), 4);

  // Drops definitions that were loaded and those added by addProp alike; the built-in fields stay.
  manager->clear();
  EXPECT_EQ(manager->getProp("rackName"), nullptr);
  EXPECT_EQ(manager->getProp("boardName"), nullptr);
  EXPECT_EQ(held->getParamIndex(), 2);
  expectBuiltIns();
}

TEST_F(FieldPropTest, LookupsDuringReloadsSeeWholeRecords) {
  // Both files define boardName as type 7, group 2, index 1, so whichever is loaded, any other
  // combination seen by a reader is a mixed or damaged record.
  const std::string example = std::string(FMC_EXAMPLES_DIR) + "/config/alarm_lconf.xml";
  const std::string fixture = kData + "/lconf_fields.xml";
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const XRFMAlarmFieldProp* board = manager->getProp("boardName");
        // A null result is no error here, since clear() takes boardName away for a while.
        if (board && (board->getType() != 7 || board->getParamGroup() != 2 || board->getParamIndex() != 1))
          ++wrong;
        // A built-in field has to be found at every moment, also in the middle of a reload or a
        // clear.
        if (!manager->getProp("location")) ++wrong;
      }
    });
  }
  for (int i = 0; i < 100; ++i) {
    manager->loadFromXml(i % 2 ? example : fixture);
    // Clears after rounds 0, 10, 20 and so on up to 90, each time just after the fixture was
    // loaded, so readers also meet a table without boardName.
    if (i % 10 == 0) manager->clear();
  }
  stop = true;
  // The readers use this function's locals by reference, so they are joined before the count is
  // read and before those locals go away.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}
