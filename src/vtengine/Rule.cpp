// Evaluation of compiled operands and tests.
#include "Rule.h"

namespace vt {

// Computes the values of operands and decides tests on them, given the object bound to each
// variable. evaluate() recurses through call arguments, and holds() evaluates one or both sides of
// a test and compares them. The objects array is indexed by variable number, so every variable in
// the operand's mask must be bound first; variable 3 sets bit 8 in that mask.
std::uint64_t Operand::vars() const {
  std::uint64_t mask = var >= 0 ? (std::uint64_t{1} << var) : 0;
  for (const Operand& a : args) mask |= a.vars();
  return mask;
}

Operand Operand::renamed(int from, int to) const {
  Operand copy = *this;
  if (copy.var == from) copy.var = to;
  for (Operand& a : copy.args) a = a.renamed(from, to);
  return copy;
}

namespace {

// A method call with room for N arguments: most take one or two, and
// clearing room for the most a call may take costs more than the call.
template <std::size_t N>
Value callWith(const Operand& operand, void* const* objects) {
  // N must be at least the number of arguments; evaluate() picks 2 or kMaxArgs by that count.
  Value args[N];
  const std::size_t n = operand.args.size();
  for (std::size_t k = 0; k < n; ++k) args[k] = evaluate(operand.args[k], objects);
  return operand.method->call(objects[operand.var], args);
}

}  // namespace

Value evaluate(const Operand& operand, void* const* objects) {
  switch (operand.type) {
    case Operand::Const:
      return operand.constant;
    case Operand::Var:
      return Value::ofFact(objects[operand.var]);
    case Operand::Field:
      return operand.field->get(objects[operand.var]);
    case Operand::Call:
      return operand.args.size() <= 2 ? callWith<2>(operand, objects) : callWith<kMaxArgs>(operand, objects);
  }
  return Value{};
}

namespace {

// Needs only == and < of T: 3 <= 5 is worked out as !(5 < 3).
template <class T>
bool compare(const T& a, ast::CmpOp op, const T& b) {
  switch (op) {
    case ast::CmpOp::Eq:
      return a == b;
    case ast::CmpOp::Ne:
      return !(a == b);
    case ast::CmpOp::Lt:
      return a < b;
    case ast::CmpOp::Gt:
      return b < a;
    case ast::CmpOp::Le:
      return !(b < a);
    case ast::CmpOp::Ge:
      return !(a < b);
    case ast::CmpOp::Truthy:
      break;
  }
  return false;
}

}  // namespace

bool holds(const Test& test, void* const* objects) {
  const Value a = evaluate(test.lhs, objects);
  // Returns before the right side is evaluated, as this form has none.
  if (test.op == ast::CmpOp::Truthy) return a.i != 0;
  const Value b = evaluate(test.rhs, objects);
  // The left side's kind picks the member read from both values, so both sides must be of one
  // kind.
  switch (a.kind) {
    case Kind::Int:
      return compare(a.i, test.op, b.i);
    case Kind::Str:
      return compare(*a.s, test.op, *b.s);
    case Kind::Fact:
      return test.op == ast::CmpOp::Eq ? a.f == b.f : a.f != b.f;
    case Kind::Void:
      break;
  }
  return false;
}

}  // namespace vt
