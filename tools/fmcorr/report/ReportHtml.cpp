// The report page around its data.
#include "report/ReportHtml.h"

#include "common/OutputFile.h"
#include "host/XmlEscape.h"
#include "report/DiffAssets.h"
#include "report/ReplayReport.h"
#include "report/ReportAssets.h"

namespace fmcorr {

std::string embeddedJson(const nlohmann::json& data) {
  // With the default error handler dump() throws on a byte that is not UTF-8; `replace` keeps one
  // bad text in an alarm from losing the whole report. Other non-ASCII text is written as it is,
  // not as escapes.
  const std::string text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Outside strings JSON has none of these, so an escape is always valid.
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // The separator is three bytes long: two are skipped here and the third by the loop's own
      // step.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Must agree with embeddedJson, as ReplayReport uses it to keep the listed alarms within their
// byte limit.
std::size_t embeddedLength(const std::string& text) {
  std::size_t length = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control characters and non-ASCII bytes have escapes or replacements of varying length, so
    // the whole text is written out and measured, less its two quotes; the length summed so far is
    // dropped.
    if (byte < 0x20 || byte >= 0x80) return embeddedJson(text).size() - 2;  // rare: as it is written
    length += c == '<' || c == '>' || c == '&' ? 6 : c == '"' || c == '\\' ? 2 : 1;
  }
  return length;
}

// `data` must be a JSON object, since value() throws on anything else. Without a `kind` the page
// gets the replay's script.
void writeReportPage(std::ostream& out, const std::string& title, const nlohmann::json& data) {
  // The error recorder comes first, so that a failure anywhere after it shows
  // on <body> (data-errors), as data-ready shows that the page was drawn.
  const bool diff = data.value("kind", "") == "diff";  // drawn by a script of its own
  // The diff's style follows the common one, so its rules win where both are equally specific. The
  // drawing script stands last because an inline script runs as soon as it is parsed, and the page
  // element and data block must exist by then.
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>" << Korvufm::escapeXmlText(title) << "</title>\n<style>\n\n"
      << kReportStyle << (diff ? kDiffStyle : "") << "</style>\n</head>\n<body>\n"
      << "<script>\n"
      << kReportErrorRecorder << "</script>\n"
      << "<header><h1>" << Korvufm::escapeXmlText(title) << "</h1><p id=\"subtitle\"></p></header>\n"
      << "<main id=\"page\"><noscript>This report is drawn by its script: allow scripts to see "
         "it.</noscript></main>\n"
      << "<script type=\"application/json\" id=\"report-data\">" << embeddedJson(data) << "</script>\n"
      << "<script>\n\n"
      << (diff ? kDiffScript : kReportScript) << "</script>\n</body>\n</html>\n";
}

bool writeReportFile(const std::string& path, const std::string& title, const nlohmann::json& data,
                     std::string& error) {
  OutputFile file(path, "the report");
  if (!file.open(error)) return false;
  writeReportPage(file.stream(), title, data);
  // The result is that of the commit, so true is returned only after the page has been written and
  // committed.
  return file.commit(error);
}

bool writeReplayReport(const std::string& path, const ReplayReport& report, std::string& error) {
  const nlohmann::json data = report.pageData();
  // This refers into `data`, which has to live until the title is built.
  const nlohmann::json& summary = data["summary"];
  const std::string alarms = summary["alarms"].get<std::string>();
  const std::string title = "fmcorr replay: " + summary["rules"].get<std::string>() + " over " +
                            (alarms == "-" ? std::string("standard input") : alarms);
  return writeReportFile(path, title, data, error);
}

}  // namespace fmcorr
