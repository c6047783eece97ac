// Syntax tree of one rule, as the parser reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::ast {

struct Pos {
  int line = 0;
  int column = 0;
};

// An operand: a number, a string, a fact variable, a field of one, or a
// method called on one.
struct Expr {
  enum Type { Int, Str, Var, Field, Call } type = Int;
  Pos pos;
  std::int64_t number = 0;
  std::string text;    // string literal
  std::string var;     // the fact variable of Var, Field and Call
  std::string member;  // field or method name
  Pos memberPos;
  std::vector<Expr> args;
};

enum class CmpOp { Truthy, Eq, Ne, Lt, Gt, Le, Ge };

const char* cmpOpText(CmpOp op);

// One statement of the FACT block: `lhs op rhs;`, or `lhs;` (holds when non-zero).
struct Test {
  Pos pos;
  Expr lhs;
  CmpOp op = CmpOp::Truthy;
  Expr rhs;
  std::string source;  // its tokens as written, blanks between them made one
};

// One statement of the APPLY block: `x.Field = value;` or `x.Method(args);`.
struct Statement {
  enum Type { Assign, Call } type = Call;
  Pos pos;
  Expr target;  // Field for Assign, Call for Call
  Expr value;
};

struct Decl {
  Pos pos;      // of the variable
  Pos typePos;  // of the type word
  std::string typeWord;
  std::string var;
};

struct Remove {
  Pos pos;
  std::string var;
};

struct Rule {
  std::string name;
  Pos namePos;
  std::int64_t priority = 0;
  std::vector<Decl> decls;
  std::vector<Test> tests;
  std::vector<Statement> actions;
  std::vector<Remove> removes;
};

}  // namespace vt::ast
