// The HTML reports of `replay --report` and `diff --report`: one file that
// opens in a browser with nothing else, the page's script and style inline
// and its data embedded as JSON, drawn by the script (report/report.js; the diff's by report/diff.js).
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace fmcorr {

class ReplayReport;

// `data` as JSON that nothing in it can end the <script> block holding it
// nor break the script reading it: every <, > and & and the line and
// paragraph separators U+2028 and U+2029 are written as \u escapes, and a
// byte that is not UTF-8 as U+FFFD.
std::string embeddedJson(const nlohmann::json& data);
// The bytes `text` takes there as a JSON string, quotes not counted.
std::size_t embeddedLength(const std::string& text);

// The whole page; `data.kind` ("replay" or "diff") says which report it is.
void writeReportPage(std::ostream& out, const std::string& title, const nlohmann::json& data);

// The page into `path`, which takes it only whole (OutputFile); false with
// the reason, naming the file.
bool writeReportFile(const std::string& path, const std::string& title, const nlohmann::json& data,
                     std::string& error);
bool writeReplayReport(const std::string& path, const ReplayReport& report, std::string& error);

}  // namespace fmcorr
