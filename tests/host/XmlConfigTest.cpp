// The XML configuration reader and FMTrim.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "host/ResultCode.h"
#include "host/XmlConfig.h"

namespace ResultCode = Korvufm::ResultCode;

namespace {
const std::string kData = FMHOST_TEST_DATA_DIR;
using Values = std::list<std::string>;
}  // namespace

TEST(XmlConfig, ChildTextsOfTheElementInDocumentOrder) {
  const struct {
    const char* path;
    // Compared as a list, so order and duplicates count as well as the texts.
    Values expected;
  } cases[] = {
      {"/tesk/correlate", {" boardName "}},  // untrimmed: trimming is the caller's
      {"/tesk/twice", {"first", "second"}},
      {"/tesk/none", {}},
      {"/tesk/nested", {}},  // only children count, not deeper elements
      {"/tesk/absent", {}},
      {"/other/correlate", {}},
  };
  for (const auto& c : cases) {
    // The leftover entry shows that the reader replaces the caller's list instead of adding to it,
    // even when it finds nothing.
    Values values = {"stale"};
    // A path that matches no element is still a success with an empty list; failure is kept for
    // files that cannot be read or parsed.
    EXPECT_EQ(Korvufm::getLstValuesFromXml(kData + "/lconf_values.xml", c.path, "cor_ext_name", values),
              ResultCode::kSuccess)
        << c.path;
    EXPECT_EQ(values, c.expected) << c.path;
  }
}

TEST(XmlConfig, UnreadableOrBrokenFileFailsWithNoValues) {
  // The last entry is the data directory itself: the path exists, but it is no readable file.
  for (const std::string& file : {kData + "/no_such_file.xml", kData + "/lconf_broken.xml", kData}) {
    Values values = {"stale"};
    EXPECT_EQ(Korvufm::getLstValuesFromXml(file, "/tesk/correlate", "cor_ext_name", values),
              ResultCode::kFailed)
        << file;
    // A failed call empties the list too, so a caller cannot mistake old values for new ones.
    EXPECT_TRUE(values.empty()) << file;
  }
}

TEST(XmlConfig, ExampleConfigurationNamesOneExtensionField) {
  Values values;
  // Reads the example configuration itself, so changing its cor_ext_name entries means changing
  // this test.
  EXPECT_EQ(Korvufm::getLstValuesFromXml(std::string(FMC_EXAMPLES_DIR) + "/config/alarm_lconf.xml",
                                         "/tesk/correlate", "cor_ext_name", values),
            ResultCode::kSuccess);
  EXPECT_EQ(values, Values{"boardName"});
}

TEST(XmlConfigTrim, TrimsTheGivenCharactersAtBothEnds) {
  const struct {
    const char* text;
    const char* chars;
    const char* expected;
  } cases[] = {
      {"  boardName  ", " ", "boardName"},
      {"board Name", " ", "board Name"},     // inner characters stay
      {"\tboardName ", " ", "\tboardName"},  // only the characters asked for
      {"\t boardName \n", " \t\n", "boardName"},
      {"xyboardNameyx", "xy", "boardName"},
      {"    ", " ", ""},
      {"", " ", ""},
      {" a ", "", " a "},
  };
  for (const auto& c : cases) {
    // FMTrim works in place and needs a string of its own to change.
    std::string text = c.text;
    // The second argument is a set of characters, not a sequence: "xy" also removes the "yx" at
    // the end. An empty set removes nothing.
    Korvufm::FMTrim(text, c.chars);
    EXPECT_EQ(text, c.expected) << "'" << c.text << "' trimming '" << c.chars << "'";
  }
  std::string byDefault = "  spaces only  ";
  // Without a second argument, blanks are trimmed at both ends and the inner one stays.
  Korvufm::FMTrim(byDefault);
  EXPECT_EQ(byDefault, "spaces only");
}
