// Tokens to the syntax tree of one rule:
//
//   RULE name { [PRIORITY = n;] {Type var[, var];} FACT { {test;} }
//               ACT { [APPLY { {statement;} }] {REMOVE var;} } }
#pragma once

#include <string>

#include "Ast.h"
#include "vtengine/VtError.h"

namespace vt {

// False with `error` filled when the text is not one well-formed rule.
bool parseRule(const std::string& text, ast::Rule& rule, Error& error);

}  // namespace vt
