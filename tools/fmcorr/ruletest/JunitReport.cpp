// Writing rule-test outcomes as JUnit XML. Every text is escaped for XML;
// the control bytes XML cannot carry at all, should one come, as \xNN.
#include "ruletest/JunitReport.h"

#include <cstdio>

#include "common/OutputFile.h"
#include "host/XmlEscape.h"

namespace fmcorr {

namespace {

// `text` escaped for XML text and attribute values; control bytes other than
// tab and line feed are refused by XML 1.0 even as references.
std::string xml(const std::string& text) {
  // Control bytes are replaced before the XML escaping, which has nothing to change in the result:
  // byte 0x1b becomes the four characters \x1b, and a carriage return becomes \x0d.
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative, pass the test below 0x20
    // and be written as a control byte; the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\n' && c != '\t') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      kept += escaped;
    } else {
      kept += c;
    }
  }
  return Korvufm::escapeXmlText(kept);
}

// Fixed at three decimals, so 1.23456 gives "1.235" and 0 gives "0.000".
std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

void JunitReport::addSuite(const std::string& file, std::vector<Case> cases, double seconds) {
  suites_.push_back({file, std::move(cases), seconds, false, "", ""});
}

void JunitReport::addError(const std::string& file, const std::string& message, const std::string& text,
                           double seconds) {
  // The case list stays empty: write() counts such a suite as one test and one error, whatever its
  // list holds.
  suites_.push_back({file, {}, seconds, true, message, text});
}

bool JunitReport::write(const std::string& path, std::string& error) const {
  // The totals stand in the root element's attributes, ahead of the suites, so they need a pass of
  // their own. A suite of three cases with one failed, and a suite in error, give tests 4,
  // failures 1, errors 1.
  std::size_t tests = 0, failures = 0, errors = 0;
  double total = 0;
  for (const Suite& suite : suites_) {
    tests += suite.error ? 1 : suite.cases.size();
    errors += suite.error ? 1 : 0;
    for (const Case& testCase : suite.cases) failures += testCase.failed ? 1 : 0;
    total += suite.seconds;
  }
  OutputFile file(path, "the JUnit report");
  if (!file.open(error)) return false;
  std::ostream& out = file.stream();
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"fmcorr test\" tests=\"" << tests << "\" failures=\"" << failures
      << "\" errors=\"" << errors << "\" time=\"" << seconds(total) << "\">\n";
  for (const Suite& suite : suites_) {
    std::size_t failed = 0;
    for (const Case& testCase : suite.cases) failed += testCase.failed ? 1 : 0;
    out << "  <testsuite name=\"" << xml(suite.file) << "\" tests=\""
        << (suite.error ? 1 : suite.cases.size()) << "\" failures=\"" << failed << "\" errors=\""
        << (suite.error ? 1 : 0) << "\" skipped=\"0\" time=\"" << seconds(suite.seconds) << "\">\n";
    // A suite in error has no cases, so one testcase is made up to carry the error and to bear out
    // the tests="1" just written.
    if (suite.error) {
      out << "    <testcase classname=\"" << xml(suite.file) << "\" name=\"(the test file)\" time=\""
          << seconds(suite.seconds) << "\">\n"
          << "      <error message=\"" << xml(suite.errorMessage) << "\">" << xml(suite.errorText)
          << "</error>\n"
          << "    </testcase>\n";
    }
    for (const Case& testCase : suite.cases) {
      out << "    <testcase classname=\"" << xml(suite.file) << "\" name=\"" << xml(testCase.name)
          << "\" time=\"" << seconds(testCase.seconds) << "\"";
      // A passed case has no content, so its element closes itself; a failed one stays open for
      // its failure element.
      if (!testCase.failed) {
        out << "/>\n";
        continue;
      }
      out << ">\n"
          << "      <failure message=\"" << xml(testCase.message) << "\">" << xml(testCase.text)
          << "</failure>\n"
          << "    </testcase>\n";
    }
    out << "  </testsuite>\n";
  }
  out << "</testsuites>\n";
  return file.commit(error);
}

}  // namespace fmcorr
