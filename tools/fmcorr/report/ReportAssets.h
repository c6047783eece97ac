// The style and script of the report pages, written inline into each page.
#pragma once

namespace fmcorr {

extern const char* const kReportStyle;
extern const char* const kReportScript;

}  // namespace fmcorr
