// The report page around its data.
#include "ReportHtml.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ReplayReport.h"
#include "ReportAssets.h"

namespace fmcorr {

namespace {

// Builds a new string in one pass over the input, so the ampersand of an entity it has just added
// is not escaped again: a<b&c becomes a&lt;b&amp;c. The title goes through here for both the title
// element and the heading.
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Callers pass errno, or a saved copy of it, before another call can change it; ENOENT gives a
// text like " (No such file or directory)".
std::string reason(int error) { return std::string(" (") + std::strerror(error) + ")"; }

}  // namespace

std::string embeddedJson(const nlohmann::json& data) {
  // The dump is compact and keeps non-ASCII characters as raw UTF-8, which is why the loop below
  // matches bytes. Invalid UTF-8 is replaced; the default handler would throw and lose the whole
  // report.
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
      // The three bytes E2 80 A8 and E2 80 A9 are U+2028 and U+2029, line separators that older
      // JavaScript refuses inside string literals.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Two bytes are skipped here and the loop's own step passes the third.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Title and data are escaped on the way out, but kReportStyle and kReportScript are written as
// they are, so neither may contain its own closing tag. The data element precedes the script, so
// it is already in the document when the script runs.
void writeReportPage(std::ostream& out, const std::string& title, const nlohmann::json& data) {
  // The error recorder comes first, so that a failure anywhere after it shows
  // on <body> (data-errors), as data-ready shows that the page was drawn.
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>" << escapeHtml(title) << "</title>\n<style>\n"
      << kReportStyle << "</style>\n</head>\n<body>\n"
      << "<script>\n"
         "(function () {\n"
         "  var errors = [];\n"
         "  function note(text) {\n"
         "    errors.push(text);\n"
         "    document.body.setAttribute('data-errors', errors.join(' | '));\n"
         "  }\n"
         "  window.onerror = function (message, source, line) { note(message + ' (line ' + line + ')'); };\n"
         "  window.addEventListener('unhandledrejection', function (event) { note(String(event.reason)); "
         "});\n"
         "})();\n"
         "</script>\n"
      << "<header><h1>" << escapeHtml(title) << "</h1><p id=\"subtitle\"></p></header>\n"
      << "<main id=\"page\"><noscript>This report is drawn by its script: allow scripts to see "
         "it.</noscript></main>\n"
      << "<script type=\"application/json\" id=\"report-data\">" << embeddedJson(data) << "</script>\n"
      << "<script>\n"
      << kReportScript << "</script>\n</body>\n</html>\n";
}

bool writeReportFile(const std::string& path, const std::string& title, const nlohmann::json& data,
                     std::string& error) {
  // Opening truncates, so the former contents of the file are gone from here on, even if writing
  // fails later.
  std::ofstream file(path, std::ios::trunc);
  if (file) {
    writeReportPage(file, title, data);
    // Forces buffered text out now, so that a full disk shows in the stream state tested below. A
    // failed open reaches the same test.
    file.flush();
  }
  if (!file) {
    error = path + ": the report could not be written" + reason(errno);
    return false;
  }
  return true;
}

bool writeReplayReport(const std::string& path, const ReplayReport& report, std::string& error) {
  const nlohmann::json data = report.pageData();
  // Refers into data, which must outlive it. pageData() has to supply "summary" with "alarms" and
  // "rules" as strings, since a const lookup does not create missing keys.
  const nlohmann::json& summary = data["summary"];
  const std::string alarms = summary["alarms"].get<std::string>();
  const std::string title = "fmcorr replay: " + summary["rules"].get<std::string>() + " over " +
                            (alarms == "-" ? std::string("standard input") : alarms);
  return writeReportFile(path, title, data, error);
}

// Checks the path without creating or truncating anything. An existing path must be a writable
// file that is none of the inputs; for a missing one the directory decides.
bool checkReportFile(const std::string& option, const std::string& path,
                     const std::vector<std::string>& inputs, std::string& error) {
  struct stat report {};
  if (::stat(path.c_str(), &report) == 0) {
    if (S_ISDIR(report.st_mode)) {
      error = path + ": is a directory, not a file for the report";
      return false;
    }
    if (::access(path.c_str(), W_OK) != 0) {
      error = path + ": cannot be written" + reason(errno);
      return false;
    }
    for (const std::string& input : inputs) {
      struct stat other {};
      if (::stat(input.c_str(), &other) == 0 && other.st_dev == report.st_dev &&
          other.st_ino == report.st_ino) {
        error = option + " " + path + " is the input " + input + ": the report would overwrite it";
        return false;
      }
    }
    return true;
  }
  // Only a missing file may go on to the directory check; errno is still that of the first stat,
  // since nothing ran in between.
  if (errno != ENOENT) {
    error = path + ": cannot be written" + reason(errno);
    return false;
  }
  // A new file: its directory must take it.
  const std::size_t slash = path.rfind('/');
  // "r.html" gives ".", "/r.html" gives "/" and "out/r.html" gives "out".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat status {};
  // Holds the error number of whichever check fails first; 0 means that the file can be created.
  int problem = 0;
  if (::stat(dir.c_str(), &status) != 0) {
    problem = errno;
  } else if (!S_ISDIR(status.st_mode)) {
    problem = ENOTDIR;
  } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    // Creating a file needs both write and search permission on its directory.
    problem = errno;
  }
  if (problem != 0) error = path + ": cannot be written" + reason(problem);
  return problem == 0;
}

}  // namespace fmcorr
