// The FM server's location parser: one value out of a key=value text such as
// an alarm's location or additional text, and the manager that hands it out.
//
// Reading rules of the default parser:
//   - the text is key=value pairs separated by the delimiter of the kind:
//     1 " ", 2 "-", any other kind ", " (the exact text, so a value may hold
//     a lone "," as in "fdn=NE=1,SH=2, slot=3");
//   - a pair is split at its first "="; blanks (spaces, tabs) around the key
//     and around the value are dropped; a piece without "=" is no pair;
//   - the first pair whose key equals the pattern (exactly, case-sensitive)
//     gives its value, which may be empty ("slot=");
//   - an empty pattern gives the whole text, unchanged: that is how a rule
//     compares a value with a constant;
//   - a pattern that no pair has gives false, and the value is left as it was.
#pragma once

#include <atomic>
#include <string>

namespace Korvufm {

class LocatonParser {
 public:
  virtual ~LocatonParser();
  // True when it found a value for `pattern` in `text` and filled `value`.
  virtual bool parse(const std::string& text, const std::string& pattern, std::string& value,
                     char delimKind) const;

  // The delimiter between the pairs for a delimiter kind.
  static std::string delimiterOf(char delimKind);
};

class LocationParserMgr {
 public:
  static LocationParserMgr* instance();

  // The parser in use: the default one unless a test or the host installed another.
  const LocatonParser* getParser() const;

  // Steering: installs `parser` (owned by the caller, who keeps it alive while
  // it is installed); null puts the default parser back.
  void setParser(const LocatonParser* parser);
  // Back to the default parser.
  void resetForTests();

  LocationParserMgr(const LocationParserMgr&) = delete;
  LocationParserMgr& operator=(const LocationParserMgr&) = delete;

 private:
  LocationParserMgr() = default;

  LocatonParser m_defaultParser;
  std::atomic<const LocatonParser*> m_pParser{nullptr};  // null: the default parser
};

}  // namespace Korvufm
