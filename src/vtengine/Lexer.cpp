// Lexer of the rule language.
#include "Lexer.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace vt {

namespace {

// Splits rule text into tokens in one forward pass, with one byte position shared by all branches.
// The first character of a token picks its branch, which moves the position past the token; the
// shared tail then records the end and stores it. The first error stops the pass and fills the
// Error, leaving the tokens read so far in the vector. Success always ends the list with an End
// token.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// The cast is needed: isalnum is undefined for negative values, which bytes above 0x7f have where
// char is signed.
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool fail(Error& error, const char* tag, int line, int column, std::string message) {
  error.code = kErrSyntax;
  error.tag = tag;
  error.line = line;
  error.column = column;
  error.message = std::move(message);
  return false;
}

}  // namespace

// A string's content is left out; identifiers and punctuation share the default case and are shown
// in quotes.
std::string describe(const Token& token) {
  switch (token.type) {
    case Token::End:
      return "end of text";
    case Token::Str:
      return "string";
    case Token::Int:
      return "number " + token.text;
    default:
      return "'" + token.text + "'";
  }
}

bool tokenize(const std::string& text, std::vector<Token>& tokens, Error& error) {
  tokens.clear();
  std::size_t i = 0;
  int line = 1;
  std::size_t lineStart = 0;
  const std::size_t n = text.size();
  // Columns count bytes from 1, so a tab is one column: offset 7 on a line starting at 5 is column
  // 3.
  auto column = [&](std::size_t at) { return static_cast<int>(at - lineStart) + 1; };

  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++i;
      ++line;
      lineStart = i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Stops at the line feed without consuming it, so that the branch above still counts the line.
    // A single slash ends up as a bad character.
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {  // comment to end of line
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    Token t;
    t.line = line;
    t.column = column(i);
    t.begin = i;
    if (isIdentStart(c)) {
      const std::size_t start = i;
      while (i < n && isIdentChar(text[i])) ++i;
      t.type = Token::Ident;
      t.text = text.substr(start, i - start);
    } else if (isDigit(c)) {
      const std::size_t start = i;
      std::uint64_t value = 0;
      bool overflow = false;
      while (i < n && isDigit(text[i])) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // -2^63 must be writable
        // Tested before multiplying, so value never wraps. After 922337203685477580 a digit 8
        // gives exactly 2^63 and passes; a 9 lowers the bound to 922337203685477579 and overflows.
        if (value > (kLimit - digit) / 10) {
          // The loop goes on so that the message shows the whole number.
          overflow = true;
        } else {
          value = value * 10 + digit;
        }
        ++i;
      }
      // Checked before overflow: 12ab is refused with '12a' in the message.
      if (i < n && isIdentStart(text[i])) {
        return fail(error, "bad-number", t.line, t.column,
                    "number runs into letters: '" + text.substr(start, i - start + 1) + "'");
      }
      if (overflow) {
        return fail(error, "number-out-of-range", t.line, t.column,
                    "number does not fit 64 bits: " + text.substr(start, i - start));
      }
      t.type = Token::Int;
      t.number = value;
      t.text = text.substr(start, i - start);
    } else if (c == '"') {
      ++i;
      t.type = Token::Str;
      // Stays false when the loop ends at a line feed, at the end of the text, or at a backslash
      // with nothing after it on the line.
      bool closed = false;
      while (i < n) {
        const char d = text[i];
        if (d == '"') {
          ++i;
          closed = true;
          break;
        }
        if (d == '\n') break;
        if (d == '\\') {
          if (i + 1 >= n || text[i + 1] == '\n') break;  // a line feed must be written \n
          const char e = text[i + 1];
          if (e == '"' || e == '\\') {
            t.text += e;
          } else if (e == 'n') {
            t.text += '\n';
          } else {
            // Points at the backslash, not at the start of the string.
            return fail(error, "bad-escape", line, column(i),
                        std::string("unknown escape '\\") + e + "' (use \\\" \\\\ or \\n)");
          }
          // Skips both characters, so an escaped quote never reaches the closing test.
          i += 2;
          continue;
        }
        t.text += d;
        ++i;
      }
      if (!closed)
        return fail(error, "unterminated-string", t.line, t.column, "string is not closed on its line");
    } else {
      t.type = Token::Punct;
      const char next = i + 1 < n ? text[i + 1] : '\0';
      // Tried before the single characters, or <= would become two tokens. A lone '!' is not in
      // the list below and is refused.
      if ((c == '=' || c == '!' || c == '<' || c == '>') && next == '=') {
        t.text = std::string{c, '='};
        i += 2;
      } else if (c == '{' || c == '}' || c == '(' || c == ')' || c == ';' || c == ',' || c == '.' ||
                 c == '=' || c == '<' || c == '>' || c == '-') {
        t.text = std::string(1, c);
        ++i;
      } else {
        char shown[8];
        if (std::isprint(static_cast<unsigned char>(c))) {
          std::snprintf(shown, sizeof shown, "%c", c);
        } else {
          std::snprintf(shown, sizeof shown, "\\x%02x", static_cast<unsigned char>(c));
        }
        return fail(error, "bad-character", t.line, t.column,
                    std::string("unexpected character '") + shown + "'");
      }
    }
    // The range covers the token as written, quotes and escapes included, unlike the text of a
    // string.
    t.end = i;
    tokens.push_back(std::move(t));
  }
  // An empty range at the end of the text, with a line and column for errors found there.
  Token end;
  end.type = Token::End;
  end.line = line;
  end.column = column(n);
  end.begin = end.end = n;
  tokens.push_back(end);
  return true;
}

}  // namespace vt
