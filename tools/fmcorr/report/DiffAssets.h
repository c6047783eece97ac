// The style and script of the page of `diff --report`: the files diff.css and
// diff.js beside this header, embedded into the program at build time
// (cmake/EmbedFile.cmake). The page takes the reports' style (report.css)
// and error recorder, then these in place of the replay's script.
#pragma once

namespace fmcorr {

extern const char* const kDiffStyle;
extern const char* const kDiffScript;

}  // namespace fmcorr
