// The string extension field: read once per process from alarm_lconf.xml,
// then the text of that field, or of location or additional text, per alarm.
#include "EngineFixture.h"
#include "host/ResultCode.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::CCorrelateEngine;

// Loads an XML configuration, has the engine pick the one string field it names, then asks for
// texts of a sample alarm by name. The order matters: the file is written, the property manager is
// emptied and loaded from it, initStrExtFields runs, and only then does getStrExtValue answer.
// 33000 means success and 33002 refusal throughout, and the captured trace tells which refusal it
// was. A successful initialisation sticks for the process while a refused one is tried again,
// which is why refusals can share one loop.
class StrExtFields : public fmtest::EngineFixture {};

namespace {

Korvufm::AlmHandle alarmWithTexts() {
  Korvufm::AlmHandle alarm = Korvufm::makeAlarm();
  // Group 2, index 1 is the slot that the boardName field declares in the XML of the layout test,
  // so the text must stay there for the lookup to find it.
  alarm->setStrExtParam(2, 1, "board=7 slot=3");
  alarm->setLocation("shelf=1, slot=3");
  alarm->setAddtionalText("port=4");
  alarm->setIntExtParam(1, 14, 1);
  return alarm;
}

}  // namespace

TEST_F(StrExtFields, ConfigurationsThatAreRefused) {
  struct Case {
    const char* xml;
    const char* trace;
  };
  const Case cases[] = {
      {"<tesk><correlate/></tesk>", "only one extField supported,size:0"},
      {"<tesk><correlate><cor_ext_name>a</cor_ext_name><cor_ext_name>b</cor_ext_name></correlate></tesk>",
       "only one extField supported,size:2"},
      {"<tesk><correlate><cor_ext_name>nosuch</cor_ext_name></correlate></tesk>",
       "getProp fail field:nosuch"},
      {"<tesk><correlate><cor_ext_name>\n\t nosuch\r\n</cor_ext_name></correlate></tesk>",
       "getProp fail field:nosuch"},
      {"<tesk><correlate><cor_ext_name>siteName</cor_ext_name></correlate>"
       "<fields><field name=\"siteName\" type=\"1\" group=\"2\" index=\"2\"/></fields></tesk>",
       "not STREXT field:siteName"},
  };
  for (const Case& c : cases) {
    Korvufm::TraceClient::Instance()->clearCapture();
    writeFile("alarm_lconf.xml", c.xml);
    Korvufm::XRFMAlarmFieldPropManager::instance()->clear();
    Korvufm::XRFMAlarmFieldPropManager::instance()->loadFromXml((configDir() / "alarm_lconf.xml").string());
    EXPECT_EQ(CCorrelateEngine::initStrExtFields(), ResultCode::kFailed) << c.xml;
    EXPECT_TRUE(traced(c.trace)) << c.xml;
    std::string value = "old";
    long delim = 9;
    // Unconfigured: even the built-in names answer no.
    EXPECT_EQ(CCorrelateEngine::getStrExtValue(alarmWithTexts(), "location", value, delim),
              ResultCode::kFailed);
    EXPECT_EQ(value, "");
    EXPECT_EQ(delim, 0);
  }
}

TEST_F(StrExtFields, TheConfiguredFieldAndTheBuiltInTexts) {
  EXPECT_EQ(CCorrelateEngine::initStrExtFields(), ResultCode::kSuccess);
  EXPECT_TRUE(traced("CCorrelateEngine::initStrExtFields,strExt:boardName,m_bIsExtFieldsEnable:1"));
  struct Case {
    const char* name;
    long result;
    const char* value;
    long delim;
  };
  const Case cases[] = {{"boardName", ResultCode::kSuccess, "board=7 slot=3", 0},
                        {"location", ResultCode::kSuccess, "shelf=1, slot=3", 1},
                        {"appendinfo", ResultCode::kSuccess, "port=4", 1},
                        {"siteName", ResultCode::kFailed, "", 0}};
  for (const Case& c : cases) {
    std::string value;
    long delim = -1;
    EXPECT_EQ(CCorrelateEngine::getStrExtValue(alarmWithTexts(), c.name, value, delim), c.result) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(delim, c.delim) << c.name;
  }
  EXPECT_TRUE(traced("CCorrelateEngine::getStrExtField,field not found,name:siteName"));
}

TEST_F(StrExtFields, IsReadOncePerProcess) {
  ASSERT_EQ(CCorrelateEngine::initStrExtFields(), ResultCode::kSuccess);
  writeFile("alarm_lconf.xml", "<tesk><correlate/></tesk>");
  Korvufm::TraceClient::Instance()->clearCapture();
  EXPECT_EQ(CCorrelateEngine::initStrExtFields(), ResultCode::kSuccess);
  EXPECT_FALSE(traced("initStrExtFields"));
  std::string value;
  long delim = 0;
  EXPECT_EQ(CCorrelateEngine::getStrExtValue(alarmWithTexts(), "boardName", value, delim),
            ResultCode::kSuccess);
}

// A pretty-printed alarm_lconf.xml puts line ends and indentation around the
// name; each layout in a process of its own, since the field is read once.
class StrExtFieldLayout : public fmtest::EngineFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(StrExtFieldLayout, TheNameIsFoundWhateverWhiteSpaceSurroundsIt) {
  writeFile("alarm_lconf.xml",
            std::string("<tesk>\n  <correlate>\n    <cor_ext_name>") + GetParam() +
                "</cor_ext_name>\n  </correlate>\n"
                "  <fields><field name=\"boardName\" type=\"7\" group=\"2\" index=\"1\"/></fields>\n"
                "</tesk>\n");
  Korvufm::XRFMAlarmFieldPropManager::instance()->clear();
  Korvufm::XRFMAlarmFieldPropManager::instance()->loadFromXml((configDir() / "alarm_lconf.xml").string());
  EXPECT_EQ(CCorrelateEngine::initStrExtFields(), ResultCode::kSuccess);
  EXPECT_TRUE(traced("CCorrelateEngine::initStrExtFields,strExt:boardName,m_bIsExtFieldsEnable:1"));
  std::string value;
  long delim = -1;
  EXPECT_EQ(CCorrelateEngine::getStrExtValue(alarmWithTexts(), "boardName", value, delim),
            ResultCode::kSuccess);
  EXPECT_EQ(value, "board=7 slot=3");
}

INSTANTIATE_TEST_SUITE_P(Layouts, StrExtFieldLayout,
                         ::testing::Values("boardName", " boardName ", "\n      boardName\n    ",
                                           "\tboardName\t", "\r\n\t boardName \r\n"));
