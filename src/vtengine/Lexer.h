// Rule text to tokens. Strings take the escapes \" \\ and \n, so that no
// value can end a string early; a raw line feed inside a string is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vtengine/VtError.h"

namespace vt {

struct Token {
  enum Type { Ident, Int, Str, Punct, End } type = End;
  std::string text;          // identifier, punctuation, or the unescaped string
  std::uint64_t number = 0;  // magnitude, at most 2^63 (the parser checks the sign)
  int line = 1;
  int column = 1;
  std::size_t begin = 0;  // bytes [begin, end) of the rule text, as written
  std::size_t end = 0;
};

// Fills `tokens` (ending with an End token) or `error`; false on error.
bool tokenize(const std::string& text, std::vector<Token>& tokens, Error& error);

// How a token reads in an error message.
std::string describe(const Token& token);

}  // namespace vt
