// The rule file loader: every problem of a hand-written file at its line,
// good rules loaded beside bad ones, and loaded rules ready for the parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/CorRuleLog.h"
#include "host/FileText.h"
#include "host/ResultCode.h"
#include "host/RuleFile.h"
#include "host/RuleParser.h"

using namespace Korvufm;

namespace {

// Ends in a slash, so a file name can be appended directly and the whole prefix cut off again in
// problemLines.
const std::string kDataDir = std::string(FMHOST_TEST_DATA_DIR) + "/rules/";

// The problems as the loader prints them, with the fixture directory left out.
std::vector<std::string> problemLines(const RuleFileResult& result) {
  std::vector<std::string> lines;
  for (const RuleFileProblem& problem : result.problems) {
    std::string line = problem.toString();
    // Cuts the directory only where the line starts with it, which keeps the expected texts the
    // same wherever the sources lie. A line without that prefix stays whole.
    if (line.rfind(kDataDir, 0) == 0) line.erase(0, kDataDir.size());
    lines.push_back(line);
  }
  return lines;
}

// The IDs in the order the loader returned the rules; empty when none was loaded.
std::vector<long> loadedIds(const RuleFileResult& result) {
  std::vector<long> ids;
  for (const CorrelateRule_t& rule : result.rules) ids.push_back(rule.ruleId.getRuleID());
  return ids;
}

// The common end of the occurrence time messages. It starts with the quote that closes the quoted
// value: "occurrence time '1,2026" plus this text gives "occurrence time '1,2026' cannot be read:
// expected ...".
const std::string kOccurTimeHint =
    "' cannot be read: expected the time type digit, one separator and the date and time "
    "(1,20260101120000), or for types 4 and 5 a number (4,3600)";

}  // namespace

// Each fixture is compared in full, wording and order included, so a new, lost or reordered
// message fails the test. A change to a fixture that moves its lines needs the numbers here
// changed too.
TEST(RuleFile, ReportsEveryProblemAtItsLine) {
  struct Case {
    const char* file;
    // IDs of the rules that load in spite of the problems in the same file.
    std::vector<long> loaded;
    // Expected texts in file order, without the directory.
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"rules_empty.xml", {}, {"rules_empty.xml:1: not well-formed XML: No document element found"}},
      {"rules_not_xml.xml", {}, {"rules_not_xml.xml:5: not well-formed XML: Start-end tags mismatch"}},
      {"rules_wrong_root.xml",
       {},
       {"rules_wrong_root.xml:2: the root element is <rules>, expected <correlation-rules>"}},
      {"rules_bad_numbers.xml",
       {},
       {"rules_bad_numbers.xml:2: rule 1001: attribute 'period': '6o' is not a number",
        "rules_bad_numbers.xml:5: attribute 'id': '10x1' is not a number",
        "rules_bad_numbers.xml:8: rule 1003: attribute 'period': '-5' is negative",
        "rules_bad_numbers.xml:8: rule 1003: attribute 'priority': 'high' is not a number",
        "rules_bad_numbers.xml:9: rule 1003: object 1: attribute 'group': 'one' is not a number",
        "rules_bad_numbers.xml:11: attribute 'id': rule IDs start at 1",
        "rules_bad_numbers.xml:12: object 1: attribute 'alarm': '99999999999' is out of range",
        "rules_bad_numbers.xml:14: missing attribute 'id'",
        "rules_bad_numbers.xml:14: missing attribute 'period'"}},
      {"rules_objects.xml",
       {2005},  // objects declared after the condition that names them are fine
       {"rules_objects.xml:4: rule 2001: object 2: attribute 'id': object numbers run from 1 to 26",
        "rules_objects.xml:5: rule 2001: object 3: attribute 'id': object numbers run from 1 to 26",
        "rules_objects.xml:9: rule 2002: object 2: object 1 is declared twice (first on line 8)",
        "rules_objects.xml:13: rule 2003: condition 1: attribute 'related': object 3 is not declared",
        "rules_objects.xml:14: rule 2003: condition 2: attribute 'object': object 4 is not declared",
        "rules_objects.xml:15: rule 2003: action 1: attribute 'object': object 2 is not declared",
        "rules_objects.xml:17: rule 2004: the rule declares no objects",
        "rules_objects.xml:18: rule 2004: action 1: attribute 'object': object 1 is not declared"}},
      {"rules_words.xml",
       {},
       {"rules_words.xml:7: rule 3001: condition 2: unknown field 'nefdm'",  // its own line, not the
                                                                             // element's
        "rules_words.xml:9: rule 3001: condition 3: unknown operator 'before'",
        "rules_words.xml:10: rule 3001: action 1: unknown action 'maskk'",
        "rules_words.xml:15: rule 3002: condition 1: operator 'lt' is not allowed for field 'nefdn'",
        "rules_words.xml:16: rule 3002: condition 2: operator 'nested' is not allowed for field 'netype'",
        "rules_words.xml:17: rule 3002: condition 3: operator 'gt' is not allowed for field 'location'",
        "rules_words.xml:19: rule 3002: condition 5: unknown field '8'",
        "rules_words.xml:21: rule 3003: unknown attribute 'prio'",
        "rules_words.xml:24: rule 3003: condition 1: unknown attribute 'operater'",
        "rules_words.xml:24: rule 3003: condition 1: missing attribute 'operator'",
        "rules_words.xml:25: rule 3003: unknown element <conditon>",
        "rules_words.xml:26: rule 3003: action 1: unexpected text",
        "rules_words.xml:28: unknown element <rul>"}},
      {"rules_values.xml",
       {4003},  // the readable forms of values
       {"rules_values.xml:4: rule 4001: condition 1: a condition without 'related' needs a 'value'",
        "rules_values.xml:5: rule 4001: condition 2: attribute 'value': the FDN is empty",
        "rules_values.xml:6: rule 4001: condition 3: NE type 'router' is not a number",
        "rules_values.xml:7: rule 4001: condition 4: a condition without 'related' needs a 'value'",
        "rules_values.xml:8: rule 4001: action 1: set-level needs a 'value'",
        "rules_values.xml:9: rule 4001: action 2: level '200' is not a number from 0 to 127",
        "rules_values.xml:10: rule 4001: action 3: level 'high' is not a number from 0 to 127",
        "rules_values.xml:14: rule 4002: condition 1: occurrence time '1,2026" + kOccurTimeHint,
        "rules_values.xml:15: rule 4002: condition 2: occurrence time '4,abc" + kOccurTimeHint,
        "rules_values.xml:16: rule 4002: condition 3: occurrence time 'x,20260101120000" + kOccurTimeHint,
        "rules_values.xml:17: rule 4002: condition 4: occurrence time '120260101120000" + kOccurTimeHint,
        "rules_values.xml:18: rule 4002: condition 5: occurrence time '1,20261301120000" + kOccurTimeHint}},
      {"rules_nul.xml",
       {8003},  // references to other characters, and a comment's, are kept
       {"rules_nul.xml:5: rule 8001: condition 1: attribute 'value': holds a NUL byte (&#0;)",
        "rules_nul.xml:7: rule 8002: attribute 'name': holds a NUL byte (&#0;)",
        "rules_nul.xml:10: rule 8002: condition 1: attribute 'pattern': holds a NUL byte (&#0;)",
        "rules_nul.xml:11: rule 8002: action 1: unexpected text", "rules_nul.xml:16: unexpected text"}},
      {"rules_duplicate_ids.xml",
       {5001, 5002},
       {"rules_duplicate_ids.xml:8: rule 5001: rule ID 5001 is used twice (first on line 2)"}},
      {"rules_kinds_text.xml",
       {7001},  // exactly 200 characters load, 201 do not
       {"rules_kinds_text.xml:25: rule 7002: the alarm kinds take 201 characters as text, more than 200"}},
  };
  for (const Case& c : cases) {
    // Names the fixture in each failure message, as the checks are the same for every case.
    SCOPED_TRACE(c.file);
    const RuleFileResult result = loadRuleFile(kDataDir + c.file);
    // Compared before the IDs, so that a failure shows first why a rule was refused.
    EXPECT_EQ(problemLines(result), c.problems);
    EXPECT_EQ(loadedIds(result), c.loaded);
    // ok() is false for a file with any problem, even when some of its rules were loaded; a caller
    // that accepts partial files has to look at the rules as well.
    EXPECT_FALSE(result.ok());
  }
}

// What cannot be read is a problem of the file, never an exception out of
// the loader (a directory used to abort the program).
TEST(RuleFile, AFileThatCannotBeReadIsOneProblemOfTheFile) {
  // The same directory without its final slash, so that both spellings of a directory path are
  // tried.
  const std::string dir = kDataDir.substr(0, kDataDir.size() - 1);
  // An existing regular file. Used below as if it were a directory, it gives a path that fails for
  // a reason other than a missing file.
  const std::string plain = kDataDir + "rules_empty.xml";
  // The /proc and /dev entries tie this test to Linux. They stand for a file that opens but fails
  // while being read, and for one that has no end.
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {kDataDir + "rules_missing.xml", "no such file"},
      {dir, "it is a directory"},
      {kDataDir, "it is a directory"},
      {plain + "/rules.xml", "not a directory"},
      {"/proc/self/mem", "input/output error"},  // a regular file whose read() fails
      // Endless: read up to the limit, then refused.
      {"/dev/zero", "larger than 67108864 bytes (64 MiB), the most a file read whole may hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const RuleFileResult result = loadRuleFile(c.path);
    // Has to stop the test on a mismatch, since front() on an empty list is undefined.
    ASSERT_EQ(result.problems.size(), 1u);
    // No line number stands after the path, because the problem belongs to the file as a whole.
    EXPECT_EQ(result.problems.front().toString(), c.path + ": cannot read the file: " + c.why);
    EXPECT_TRUE(result.rules.empty());
  }
}

// A regular file is measured before it is read; any other is read up to the
// limit and no further.
TEST(FileText, AFileBeyondItsLimitIsRefusedUnread) {
  const std::string plain = kDataDir + "rules_objects.xml";
  // Starts with some text, so the first read also has to replace what the string held.
  std::string content = "kept", why;
  // A limit of 1 MiB, well above the fixture, only to learn its real size for the exact limits
  // that follow.
  EXPECT_TRUE(Korvufm::readWholeFile(plain, content, &why, 1 << 20));
  const std::size_t size = content.size();
  // Keeps size - 1 a useful limit; for an empty file the unsigned subtraction would wrap round to
  // a huge value.
  ASSERT_GT(size, 2u);
  // The limit is inclusive: a file of exactly that size is read, and with a limit one byte smaller
  // it is refused.
  EXPECT_TRUE(Korvufm::readWholeFile(plain, content, &why, size));
  EXPECT_FALSE(Korvufm::readWholeFile(plain, content, &why, size - 1));
  EXPECT_EQ(why, "larger than " + std::to_string(size - 1) + " bytes, the most a file read whole may hold");
  // The string held the whole file from the read before, so a refusal must empty it; otherwise a
  // caller could take old text for the new content.
  EXPECT_TRUE(content.empty());
  // A device has no size to measure beforehand, so the read itself must stop once it passes 100
  // bytes, or it would never end.
  EXPECT_FALSE(Korvufm::readWholeFile("/dev/zero", content, &why, 100));
  EXPECT_EQ(why, "larger than 100 bytes, the most a file read whole may hold");
  EXPECT_TRUE(content.empty());
}

TEST(RuleFile, ProblemTextLeavesOutWhatIsNotKnown) {
  // The members in order are file, line, rule ID, place within the rule, and message.
  EXPECT_EQ((RuleFileProblem{"rules.xml", 14, 1001, "condition 2", "unknown field 'nefdm'"}).toString(),
            "rules.xml:14: rule 1001: condition 2: unknown field 'nefdm'");
  // An empty place is left out together with its colon.
  EXPECT_EQ((RuleFileProblem{"rules.xml", 3, 1001, "", "the rule declares no objects"}).toString(),
            "rules.xml:3: rule 1001: the rule declares no objects");
  // Zero means not known for both line and rule ID. For the ID this is free to use, as rule IDs
  // start at 1.
  EXPECT_EQ((RuleFileProblem{"rules.xml", 0, 0, "", "cannot read the file"}).toString(),
            "rules.xml: cannot read the file");
}

TEST(RuleFile, GoodRulesLoadBesideABadOneWithEveryMemberSet) {
  // The bad rule 6002 stands between the two good ones, so the loader has to pick up again after
  // it.
  const RuleFileResult result = loadRuleFile(kDataDir + "rules_one_bad_two_good.xml");
  EXPECT_EQ(problemLines(result),
            std::vector<std::string>{
                "rules_one_bad_two_good.xml:11: rule 6002: condition 1: unknown field 'nefdm'"});
  ASSERT_EQ(loadedIds(result), (std::vector<long>{6001, 6003}));
  EXPECT_EQ(result.ruleLines, (std::map<long, int>{{6001, 3}, {6003, 13}}));
  EXPECT_EQ(result.lineOf(6002), 0);  // not loaded

  const CorrelateRule_t& first = result.rules.front();
  EXPECT_EQ(first.ruleName, "NE down masks its links");
  EXPECT_EQ(first.period, 60);
  EXPECT_EQ(first.priority, 2);
  EXPECT_EQ(first.state, ENABLE);
  EXPECT_TRUE(first.AlmInfos.empty());  // the generator fills it
  EXPECT_TRUE(first.ruleText.empty());
  // One group and alarm pair for each declared object: object 1 gives {2, 1} and object 2 gives
  // {2, 5}. As a set it would hold a kind shared by two objects once.
  EXPECT_EQ(first.almInfoSet, (std::set<AlarmInfo_t>{{2, 1}, {2, 5}}));
  // The rule written out again as XML on a single line, without the white space between elements.
  // This text is what the parser works from, so its form matters beyond this test.
  EXPECT_EQ(first.ruleDefine,
            "<rule id=\"6001\" name=\"NE down masks its links\" period=\"60\" priority=\"2\">"
            "<object id=\"1\" group=\"2\" alarm=\"1\"/><object id=\"2\" group=\"2\" alarm=\"5\"/>"
            "<condition object=\"2\" related=\"1\" field=\"nefdn\" operator=\"eq\"/>"
            "<action type=\"mask\" object=\"2\"/></rule>");

  const CorrelateRule_t& last = result.rules.back();
  EXPECT_EQ(last.state, DISABLE);
  EXPECT_EQ(last.priority, 0);
  EXPECT_EQ(last.almInfoSet, (std::set<AlarmInfo_t>{{9, 9}}));
}

TEST(RuleFile, TheExampleFileLoadsCleanAndEveryRuleReachesTheParser) {
  const RuleFileResult result = loadRuleFile(std::string(FMC_EXAMPLES_DIR) + "/rules/correlation-rules.xml");
  // The message looks at the list first, because front() may not be called when there are no
  // problems.
  EXPECT_TRUE(result.ok()) << (result.problems.empty() ? "" : result.problems.front().toString());
  ASSERT_EQ(loadedIds(result), (std::vector<long>{1001, 1002, 1003, 1004}));

  std::list<RuleFormal_t> formal;
  RuleResultMap codes;
  // Hands the loaded rules straight to the parser, which shows that what the loader accepts the
  // parser can use; four rules in give four formal rules out.
  ASSERT_EQ(CRuleParser::Instance()->XmlRuleToFormRule(result.rules, formal, codes), ResultCode::kSuccess);
  ASSERT_EQ(formal.size(), 4u);
  // The worked example survives the round trip through ruleDefine.
  const RuleFormal_t& f = formal.front();
  EXPECT_EQ(f.ruleNo, 1001);
  EXPECT_EQ(f.priority, 5);
  // Stops here on a wrong count, before front() is used on the list.
  ASSERT_EQ(f.conds.size(), 3u);
  // The numbers are the codes the parser gives for the words in the rule file, so a change in its
  // numbering shows up here.
  EXPECT_EQ(f.conds.front().field_id, 2);
  EXPECT_EQ(f.conds.front().oper_id, 1);
  EXPECT_EQ(f.conds.front().relObjId, 2);
  ASSERT_EQ(f.acts.size(), 2u);
  EXPECT_EQ(f.acts.front().actId, 1);
  EXPECT_EQ(f.acts.back().actId, 3);
  EXPECT_EQ(formal.back().acts.front().actId, 2);
  // The value of an action stays text after parsing and is not turned into a number.
  EXPECT_EQ(formal.back().acts.front().value, "1");
}

TEST(RuleFile, LinesCountInFilesWithCarriageReturnsAndMultiLineValues) {
  // The process ID keeps test runs at the same time from writing the same file.
  const std::string path = ::testing::TempDir() + "rules_crlf_" + std::to_string(::getpid()) + ".xml";
  // Binary mode writes each carriage return and line feed exactly as given. The stream is a
  // temporary, so the file is flushed and closed at the end of this statement, before the loader
  // opens it.
  std::ofstream(path, std::ios::binary)
      << "<correlation-rules>\r\n"
         "  <rule id=\"1\" name=\"spans\r\n two lines\" period=\"60\">\r\n"
         "    <object id=\"1\" group=\"1\" alarm=\"1\"/>\r\n"
         "    <condition object=\"1\" field=\"appendinfo\" operator=\"eq\" value=\"a\r\nb\r\nc\"\r\n"
         "               pattern=\"p\" colour=\"red\"/>\r\n"
         "  </rule>\r\n"
         "</correlation-rules>\r\n";
  const RuleFileResult result = loadRuleFile(path);
  // Removed before the checks, because a failing ASSERT would return and leave the file behind.
  std::remove(path.c_str());
  // Exactly one problem also shows that 'pattern' on the same line is an accepted attribute.
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems.front().line, 8);  // the value runs over lines 5 to 7
  EXPECT_EQ(result.problems.front().message, "unknown attribute 'colour'");
}
