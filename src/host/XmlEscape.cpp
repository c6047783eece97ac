// XML character escaping, undone in place and done.
#include "host/XmlEscape.h"

namespace Korvufm {

namespace {

// Converts between XML character references and plain text. unTransXmlChar looks at each '&',
// takes what stands before the next ';' and tries it as a named, then as a numeric reference,
// which appendUtf8 writes out as bytes. escapeXmlText goes the other way for the five characters
// that have predefined names.
void appendUtf8(unsigned long code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The code point of a numeric reference body ("#65", "#x41"); false when it
// is not one or names no character.
bool numericReference(const std::string& body, unsigned long& code) {
  if (body.size() < 2 || body[0] != '#') return false;
  const bool hex = body[1] == 'x' || body[1] == 'X';
  const std::size_t digitsFrom = hex ? 2 : 1;
  // At least one digit and at most eight: even FFFFFFFF fits in 32 bits, so the sum below cannot
  // overflow.
  if (digitsFrom >= body.size() || body.size() - digitsFrom > 8) return false;
  code = 0;
  for (std::size_t k = digitsFrom; k < body.size(); ++k) {
    const char c = body[k];
    unsigned long digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned long>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned long>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned long>(c - 'A' + 10);
    else
      return false;
    // For "#x41" the code goes 4, then 4 * 16 + 1 = 65, the letter A.
    code = code * (hex ? 16 : 10) + digit;
  }
  return code != 0 && code <= 0x10FFFF;
}

// Names match exactly and in lower case, as XML defines them; `c` is left alone when none does.
bool namedReference(const std::string& body, char& c) {
  static const struct {
    const char* name;
    char c;
  } kNames[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& entry : kNames) {
    if (body == entry.name) {
      c = entry.c;
      return true;
    }
  }
  return false;
}

}  // namespace

void unTransXmlChar(std::string& text) {
  // Text without '&' holds no reference and is left untouched, without a copy.
  if (text.find('&') == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string::npos) {
      out.append(text, pos, std::string::npos);
      break;
    }
    // The plain stretch before the '&' goes over as it is.
    out.append(text, pos, amp - pos);
    const std::size_t semi = text.find(';', amp + 1);
    bool replaced = false;
    if (semi != std::string::npos) {
      const std::string body = text.substr(amp + 1, semi - amp - 1);
      char named;
      unsigned long code;
      if (namedReference(body, named)) {
        out += named;
        replaced = true;
      } else if (numericReference(body, code)) {
        appendUtf8(code, out);
        replaced = true;
      }
    }
    if (replaced) {
      // Goes on behind the ';' and never rereads what was put out, so "&amp;lt;" becomes "&lt;"
      // and not "<".
      pos = semi + 1;
    } else {  // a lone '&' stays
      out += '&';
      // Only the '&' is passed, not the text up to the ';', so a reference further on is still
      // found: in "a & b &lt;" the first '&' stays and "&lt;" becomes '<'.
      pos = amp + 1;
    }
  }
  text.swap(out);
}

std::string escapeXmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // Each character is looked at once, so the '&' of an entity just written is not escaped
      // again.
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace Korvufm
