// Recursive-descent parser of the rule language.
#include "Parser.h"

#include <cctype>
#include <vector>

#include "Lexer.h"

namespace vt {

// Turns the text of one rule into its syntax tree by recursive descent, and spells comparison
// operators back as text. parseRule tokenizes first, then hands the tokens to Parser, whose
// methods share one position and leave it on the token after what they recognised. A method that
// fails fills the shared error and returns false, and its callers return at once, so the first
// failure is the one reported. The tree may then be partly filled.
const char* ast::cmpOpText(CmpOp op) {
  switch (op) {
    case CmpOp::Eq:
      return "==";
    case CmpOp::Ne:
      return "!=";
    case CmpOp::Lt:
      return "<";
    case CmpOp::Gt:
      return ">";
    case CmpOp::Le:
      return "<=";
    case CmpOp::Ge:
      return ">=";
    case CmpOp::Truthy:
      break;
  }
  return "";
}

namespace {

class Parser {
 public:
  Parser(const std::string& text, const std::vector<Token>& tokens, Error& error)
      : text_(text), tokens_(tokens), error_(error) {}

  bool rule(ast::Rule& out) {
    if (!keyword("RULE")) return false;
    if (!ident(out.name, "rule name", &out.namePos)) return false;
    // Set as soon as the name is known, so that every later syntax error carries its rule.
    error_.source = out.name;
    if (!punct("{")) return false;
    if (isKeyword("PRIORITY")) {
      next();
      if (!punct("=")) return false;
      bool negative = false;
      if (isPunct("-")) {
        negative = true;
        next();
      }
      if (!number(negative, out.priority, "a priority number")) return false;
      if (!punct(";")) return false;
    }
    while (!isKeyword("FACT")) {
      if (isKeyword("PRIORITY"))
        return expected("a declaration or FACT (PRIORITY comes before the declarations)");
      // Keywords are ordinary identifiers to the lexer, so without this check a missing FACT would
      // make ACT pass for a type name. The end of the text is no identifier either, which ends the
      // loop.
      if (peek().type != Token::Ident || isKeyword("ACT") || isKeyword("APPLY") || isKeyword("REMOVE")) {
        return expected("a declaration or FACT");
      }
      ast::Decl d;
      d.typePos = pos();
      d.typeWord = peek().text;
      next();
      for (;;) {
        // Each name gets its own copy of the type: `Order a, b;` gives two declarations with the
        // same typeWord and typePos, but their own var and pos.
        ast::Decl each = d;
        if (!ident(each.var, "variable name", &each.pos)) return false;
        out.decls.push_back(each);
        if (!isPunct(",")) break;
        next();
      }
      if (!punct(";")) return false;
    }
    next();  // FACT
    if (!punct("{")) return false;
    // Text that ends before the brace cannot loop here, as operand() refuses the end token.
    while (!isPunct("}")) {
      ast::Test t;
      if (!test(t)) return false;
      out.tests.push_back(std::move(t));
    }
    next();
    if (!keyword("ACT")) return false;
    if (!punct("{")) return false;
    if (isKeyword("APPLY")) {
      next();
      if (!punct("{")) return false;
      while (!isPunct("}")) {
        ast::Statement s;
        if (!statement(s)) return false;
        out.actions.push_back(std::move(s));
      }
      next();
    }
    // An APPLY after a REMOVE is not picked up here and fails at the closing brace.
    while (isKeyword("REMOVE")) {
      ast::Remove r;
      next();
      if (!ident(r.var, "variable name", &r.pos)) return false;
      if (!punct(";")) return false;
      out.removes.push_back(std::move(r));
    }
    if (!punct("}")) return false;
    if (!punct("}")) return false;
    if (peek().type != Token::End) return expected("end of text after the rule");
    return true;
  }

 private:
  const Token& peek() const { return tokens_[at_]; }
  void next() {
    // The end token is never stepped over, so peek() stays within the list. This needs a token
    // list that ends with one.
    if (tokens_[at_].type != Token::End) ++at_;
  }
  ast::Pos pos() const { return {peek().line, peek().column}; }

  bool isPunct(const char* p) const { return peek().type == Token::Punct && peek().text == p; }
  // Matches exact case, and only where the grammar asks for the keyword; ident() accepts the same
  // word as a name.
  bool isKeyword(const char* k) const { return peek().type == Token::Ident && peek().text == k; }

  bool expected(const std::string& what) {
    error_.code = kErrSyntax;
    error_.tag = "syntax";
    error_.line = peek().line;
    error_.column = peek().column;
    error_.message = "expected " + what + ", found " + describe(peek());
    return false;
  }
  bool punct(const char* p) {
    if (!isPunct(p)) return expected(std::string("'") + p + "'");
    next();
    return true;
  }
  bool keyword(const char* k) {
    if (!isKeyword(k)) return expected(k);
    next();
    return true;
  }
  // On failure `out` and `where` stay untouched; the position is taken before next() moves past
  // the name.
  bool ident(std::string& out, const char* what, ast::Pos* where = nullptr) {
    if (peek().type != Token::Ident) return expected(what);
    if (where) *where = pos();
    out = peek().text;
    next();
    return true;
  }

  // A number token, negated when `negative`; -2^63 .. 2^63-1.
  bool number(bool negative, std::int64_t& out, const char* what) {
    if (peek().type != Token::Int) return expected(what);
    const std::uint64_t magnitude = peek().number;
    // The negative side reaches one further: 9223372036854775808 is accepted after a minus sign,
    // but without one the largest is 9223372036854775807.
    const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
    if (magnitude > limit) {
      error_.code = kErrSyntax;
      error_.tag = "number-out-of-range";
      error_.line = peek().line;
      error_.column = peek().column;
      error_.message = "number does not fit 64 bits: " + std::string(negative ? "-" : "") + peek().text;
      return false;
    }
    // Negated while unsigned, where wrapping is defined: for a magnitude of 2^63, 0 - 2^63 is 2^63
    // again, which converts to -2^63. Negating it as a signed number would overflow.
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    next();
    return true;
  }

  // What follows the first identifier decides the type: `a` is a Var, `a.b` a Field, `a.b(1)` a
  // Call. A call's result cannot be followed by another member: in `a.b().c` the second dot is
  // left for the caller, which refuses it.
  bool operand(ast::Expr& e) {
    e.pos = pos();
    const Token& t = peek();
    if (t.type == Token::Int || isPunct("-")) {
      const bool negative = isPunct("-");
      if (negative) next();
      e.type = ast::Expr::Int;
      return number(negative, e.number, "a number after '-'");
    }
    if (t.type == Token::Str) {
      e.type = ast::Expr::Str;
      e.text = t.text;
      next();
      return true;
    }
    if (t.type != Token::Ident) return expected("a number, a string or a variable");
    e.var = t.text;
    next();
    if (!isPunct(".")) {
      e.type = ast::Expr::Var;
      return true;
    }
    next();
    if (!ident(e.member, "field or method name", &e.memberPos)) return false;
    if (!isPunct("(")) {
      e.type = ast::Expr::Field;
      return true;
    }
    // depth_ counts the argument lists now open. The outermost call is checked at 0 and the 32nd
    // nested one at 31; the 33rd meets 32 and is refused.
    if (depth_ >= kMaxNesting) {
      error_.code = kErrSyntax;
      error_.tag = "nesting-too-deep";
      error_.line = peek().line;
      error_.column = peek().column;
      error_.message = "calls nested deeper than " + std::to_string(kMaxNesting);
      return false;
    }
    next();
    e.type = ast::Expr::Call;
    if (isPunct(")")) {
      next();
      return true;
    }
    // Lowered only when the list closes; a failure inside it ends the whole parse, so the count is
    // not needed again.
    ++depth_;
    for (;;) {
      ast::Expr arg;
      if (!operand(arg)) return false;
      e.args.push_back(std::move(arg));
      if (isPunct(")")) {
        next();
        --depth_;
        return true;
      }
      if (!isPunct(",")) return expected("',' or ')'");
      next();
    }
  }

  bool test(ast::Test& t) {
    t.pos = pos();
    const std::size_t first = at_;
    if (!operand(t.lhs)) return false;
    static const struct {
      const char* text;
      ast::CmpOp op;
    } ops[] = {{"==", ast::CmpOp::Eq}, {"!=", ast::CmpOp::Ne}, {"<=", ast::CmpOp::Le},
               {">=", ast::CmpOp::Ge}, {"<", ast::CmpOp::Lt},  {">", ast::CmpOp::Gt}};
    // At most one comparison is taken, so `a < b < c` fails at the second `<`. With none, the lone
    // operand is the whole test and t.op keeps its initial value.
    for (const auto& o : ops) {
      if (isPunct(o.text)) {
        next();
        t.op = o.op;
        if (!operand(t.rhs)) return false;
        break;
      }
    }
    if (isPunct("=")) return expected("'==' (a test compares; '=' assigns only in APPLY)");
    // Taken before the semicolon is consumed, so the source text leaves it out.
    t.source = written(first, at_);
    return punct(";");
  }

  // Tokens [first, last) as written, a blank for whatever separated them.
  std::string written(std::size_t first, std::size_t last) const {
    std::string out;
    for (std::size_t k = first; k < last; ++k) {
      // Compares offsets in the text: `a.x   ==5` becomes `a.x ==5`, since any gap shrinks to one
      // blank and tokens that touch stay joined.
      if (k > first && tokens_[k].begin > tokens_[k - 1].end) out += ' ';
      out.append(text_, tokens_[k].begin, tokens_[k].end - tokens_[k].begin);
    }
    return out;
  }

  bool statement(ast::Statement& s) {
    s.pos = pos();
    // Parsed as a full operand first, since only its type tells an assignment from a call. A
    // number or a bare variable therefore gets through here and is refused below, with the error
    // placed at the statement's start because the position has moved on.
    if (!operand(s.target)) return false;
    if (s.target.type == ast::Expr::Field) {
      s.type = ast::Statement::Assign;
      if (!punct("=")) return false;
      if (!operand(s.value)) return false;
    } else if (s.target.type == ast::Expr::Call) {
      s.type = ast::Statement::Call;
    } else {
      error_.code = kErrSyntax;
      error_.tag = "syntax";
      error_.line = s.pos.line;
      error_.column = s.pos.column;
      error_.message = "an action assigns a field or calls a method";
      return false;
    }
    return punct(";");
  }

  // Calls within calls; bounded so that no rule text can exhaust the stack.
  static constexpr int kMaxNesting = 32;

  const std::string& text_;
  const std::vector<Token>& tokens_;
  Error& error_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

// The name after the first RULE, for messages about text that does not lex.
std::string ruleNameOf(const std::string& text) {
  const std::size_t at = text.find("RULE");
  if (at == std::string::npos) return "";
  std::size_t b = text.find_first_not_of(" \t\r\n", at + 4);
  // Some blank must follow the word: `RULES x` gives no name, as the search stops right at the S.
  // `RULE {` also gives an empty name, through a zero-length substr.
  if (b == std::string::npos || b == at + 4) return "";
  std::size_t e = b;
  while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_')) ++e;
  return text.substr(b, e - b);
}

}  // namespace

bool parseRule(const std::string& text, ast::Rule& rule, Error& error) {
  std::vector<Token> tokens;
  if (!tokenize(text, tokens, error)) {
    // No tokens can be relied on at this point, so the name comes from the raw text.
    error.source = ruleNameOf(text);
    return false;
  }
  Parser parser(text, tokens, error);
  return parser.rule(rule);
}

}  // namespace vt
