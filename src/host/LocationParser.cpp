// The default location parser and the manager that hands it out.
#include "host/LocationParser.h"

#include "host/XmlConfig.h"

namespace Korvufm {

namespace {

// Looks up the value of a key in delimited key=value text and hands out the parser that does so.
// The manager keeps an atomic pointer to an installed parser and falls back to its built-in one
// while that pointer is null.
std::string trimBlanks(std::string text) {
  FMTrim(text, " \t");
  return text;
}

}  // namespace

LocatonParser::~LocatonParser() = default;

std::string LocatonParser::delimiterOf(char delimKind) {
  if (delimKind == 1) return " ";
  if (delimKind == 2) return "-";
  return ", ";
}

bool LocatonParser::parse(const std::string& text, const std::string& pattern, std::string& value,
                          char delimKind) const {
  if (pattern.empty()) {
    value = text;
    return true;
  }
  const std::string delimiter = delimiterOf(delimKind);
  std::size_t start = 0;
  // With ", " as delimiter, "a=1, b=3" and pattern "b" give "3"; the first match wins. An end at
  // text.size() moves start past it, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(delimiter, start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    const std::size_t equals = piece.find('=');
    if (equals != std::string::npos && trimBlanks(piece.substr(0, equals)) == pattern) {
      value = trimBlanks(piece.substr(equals + 1));
      return true;
    }
    start = end + delimiter.size();
  }
  return false;
}

LocationParserMgr* LocationParserMgr::instance() {
  static LocationParserMgr manager;  // built once, thread-safe since C++11
  return &manager;
}

const LocatonParser* LocationParserMgr::getParser() const {
  const LocatonParser* installed = m_pParser.load(std::memory_order_acquire);
  return installed ? installed : &m_defaultParser;
}

void LocationParserMgr::setParser(const LocatonParser* parser) {
  // The pointer alone is kept, so the parser must outlive its use by callers of getParser.
  m_pParser.store(parser, std::memory_order_release);
}

void LocationParserMgr::resetForTests() { setParser(nullptr); }

}  // namespace Korvufm
