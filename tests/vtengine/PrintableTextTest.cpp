// Outside text as people read it: nothing a terminal acts on gets through,
// and what is plain text stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "vtengine/VtText.h"

namespace {

TEST(PrintableText, ControlBytesAndBrokenUtf8AreEscapedTextIsKept) {
  const struct {
    std::string given;
    std::string shown;
  } cases[] = {
      {"NE=1,Board=2", "NE=1,Board=2"},
      {"", ""},
      {"a\\b", "a\\\\b"},
      {"line\r\nfmcorr: forged", "line\\r\\nfmcorr: forged"},
      {"tab\there", "tab\\there"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},            // CSI as a C1 control, UTF-8 encoded
      {"\xc2\x85", "\\u0085"},  // NEL
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xa1", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xa1"},
      {"\xc2\xa0", "\xc2\xa0"},  // no-break space is text
      {"\x9b"
       "2J",
       "\\x9b2J"},        // CSI as an 8-bit byte: not UTF-8
      {"\xc3", "\\xc3"},  // truncated sequence
      {"\xe2\x80", "\\xe2\\x80"},
      {"\xc0\x80", "\\xc0\\x80"},                    // overlong NUL
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(vt::printableText(c.given), c.shown) << c.shown;
}

}  // namespace
