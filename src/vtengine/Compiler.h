// Syntax tree to compiled rule: resolves type words, fields and methods,
// checks kinds, sorts the tests into alpha tests (per variable, shared
// between rules) and join tests, and plans the joins for every variable.
#pragma once

#include <memory>

#include "Ast.h"
#include "Config.h"
#include "Rule.h"
#include "vtengine/VtClass.h"
#include "vtengine/VtError.h"

namespace vt {

// Null with `error` filled when the rule names something unknown or mixes kinds.
std::unique_ptr<Rule> compileRule(const ast::Rule& tree, const Config& config, const ClassRegistry& registry,
                                  Error& error);

}  // namespace vt
