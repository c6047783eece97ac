// The style and scripts of the report pages, written inline into each page:
// the files report.css, record-errors.js and report.js beside this header,
// embedded into the program at build time (cmake/EmbedFile.cmake).
// The error recorder runs first and notes any failure on <body>
// (data-errors). The report script then draws the page from the JSON block
// #report-data, with plain DOM and SVG: text from the data is only ever set
// as text, never parsed as markup. Once the page is drawn <body> gets
// data-ready="1"; a search given in the address (#search=CSN) is applied
// first.
#pragma once

namespace fmcorr {

extern const char* const kReportStyle;
extern const char* const kReportErrorRecorder;
extern const char* const kReportScript;

}  // namespace fmcorr
