// Outside text (alarm fields, rule names, file names) as the engine and its
// tools show it to people. Any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace vt {

// `text` on one line of a terminal, with nothing in it that a terminal acts
// on: backslash as \\, line feed, carriage return and tab as \n \r \t, other
// control bytes (C0 and DEL) and bytes that are not UTF-8 as \xNN, and the C1
// control characters U+0080-U+009F as \u0080-\u009f. Other UTF-8 is kept.
std::string printableText(std::string_view text);

}  // namespace vt
