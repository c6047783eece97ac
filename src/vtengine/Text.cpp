// Writing outside text so that a terminal shows it and acts on none of it.
#include <cstdio>

#include "vtengine/VtText.h"

namespace vt {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not one (a stray
// continuation byte, a truncated, overlong or surrogate form, or beyond U+10FFFF).
std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

void appendHex(std::string& out, const char* form, unsigned value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, form, value);
  out += hex;
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      appendHex(out, "\\x%02x", c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const std::size_t length = utf8Length(text, at)) {
      const auto second = static_cast<unsigned char>(text[at + 1]);
      if (c == 0xC2 && second < 0xA0) {
        appendHex(out, "\\u%04x", second);  // a C1 control: U+0080-U+009F
      } else {
        out.append(text.substr(at, length));
      }
      at += length;
      continue;
    } else {
      appendHex(out, "\\x%02x", c);
    }
    ++at;
  }
  return out;
}

}  // namespace vt
