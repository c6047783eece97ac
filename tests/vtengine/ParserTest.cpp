// The rule language: every statement form the rule generator writes is
// accepted, and malformed or ill-typed rules are refused with their position.
#include <gtest/gtest.h>

#include "TestFact.h"

using vttest::TestEngine;

namespace {

std::string rule(const std::string& name, const std::string& tests, const std::string& actions = "",
                 const std::string& removes = "") {
  return "RULE " + name + "\n{\nPRIORITY = 5;\nFact a;\nFact b;\nFACT\n{\n" + tests +
         "}\nACT\n{\nAPPLY\n{\n" + actions + "}\n" + removes + "}\n}\n";
}

}  // namespace

TEST(Parser, AcceptsEveryStatementForm) {
  struct Case {
    const char* tests;
    const char* actions;
    const char* removes;
  };
  // Beyond the plain comparisons, the cases cover both ends of the signed 64-bit range, whose
  // lowest value has no positive counterpart to negate. They also cover Near with a fact and with
  // a number, which selects different overloads, a predicate standing alone without a comparison,
  // empty test lists, and the same variable removed twice.
  const Case cases[] = {
      {"a.Kind == 1;\na.Id == 100;\n", "", ""},
      {"a.Kind == b.Kind;\n", "", ""},
      {"a.Kind != -5;\n", "", ""},
      {"a.Kind != -9223372036854775808;\na.Kind != 9223372036854775807;\n", "", ""},
      {"a.Kind < 1;\na.Kind > 1;\na.Kind <= 1;\na.Kind >= 1;\n", "", ""},
      {"a.Ne == \"x\";\na.Ne != b.Ne;\na.Ne < \"m\";\n", "", ""},
      {"a.SameNe(\"oid\") != 0;\n", "", ""},
      {"a.SameNe(b.Ne) != 0;\n", "", ""},
      {"a.Before(b.Time) != 0;\n", "", ""},
      {"a.Near(b,\"ne1\") != 0;\na.Near(0,\"ne1\") != 0;\n", "", ""},
      {"a.Contains(b.Text,\"q\\\"uote\\\\slash\\nline\") != 0;\n", "", ""},
      {"a.Before(1) == 0;\na.Count(3) > 2;\n", "", ""},
      {"a.SameNe(b.Ne);\n", "", ""},
      {"", "a.Bump();\na.Mark(b);\nb.Tag = 1;\nb.Level = 2;\nb.Text = \"t\";\n", "REMOVE b;\n"},
      {"", "b.Tag = 2;\n", "REMOVE b;\nREMOVE b;\nREMOVE a;\n"},
      {"a != b;\n", "", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new engine for each case keeps one rule's outcome from affecting the next.
    TestEngine t;
    const std::string text = rule("r" + std::to_string(n++), c.tests, c.actions, c.removes);
    EXPECT_EQ(t.engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL), 0)
        << text << t.engine.lastError().toString();
  }
}

TEST(Parser, AcceptsCommentsDeclarationListsAndNoPriority) {
  TestEngine t;
  // Besides the comments, this text joins two declarations with a comma, puts whole blocks on one
  // line, and has neither PRIORITY nor APPLY.
  const char* text =
      "// masks children\nRULE c1 {\n  Fact a, b;  // two facts\n  FACT { a.Kind == 1; }\n"
      "  ACT { REMOVE b; }\n}\n";
  ASSERT_EQ(t.engine.RegisterRule(text, VT_RULE_TYPE_NORMAL), 0) << t.engine.lastError().toString();
  EXPECT_EQ(t.engine.ruleNames(), std::vector<std::string>{"c1"});
}

TEST(Parser, RefusesWithTagAndPosition) {
  struct Case {
    std::string text;
    int code;
    const char* tag;
    int line;
    int column;
  };
  const Case cases[] = {
      {rule("e1", "a.Kind = 1;\n"), vt::kErrSyntax, "syntax", 8, 8},
      {rule("e2", "a.Kind == 1\n"), vt::kErrSyntax, "syntax", 9, 1},
      {rule("e3", "a.Ne == \"open\n;\n"), vt::kErrSyntax, "unterminated-string", 8, 9},
      {rule("e4", "a.Ne == \"\\t\";\n"), vt::kErrSyntax, "bad-escape", 8, 10},
      {rule("e5", "a.Nope == 1;\n"), vt::kErrSemantic, "unknown-field", 8, 3},
      {rule("e6", "a.Nope(1) != 0;\n"), vt::kErrSemantic, "unknown-method", 8, 3},
      {rule("e7", "c.Kind == 1;\n"), vt::kErrSemantic, "undeclared-variable", 8, 1},
      {rule("e8", "a.SameNe(1) != 0;\n"), vt::kErrSemantic, "no-overload", 8, 1},
      {rule("e9", "a.Ne == 1;\n"), vt::kErrSemantic, "type-mismatch", 8, 1},
      {rule("e10", "", "a.Kind = 1;\n"), vt::kErrSemantic, "read-only-field", 13, 1},
      {rule("e11", "", "", "REMOVE c;\n"), vt::kErrSemantic, "undeclared-variable", 14, 8},
      {"RULE e12\n{\nThing a;\nFACT\n{\n}\nACT\n{\n}\n}\n", vt::kErrSemantic, "unknown-type", 3, 1},
      {"RULE e13\n{\nFact a;\nFact a;\nFACT\n{\n}\nACT\n{\n}\n}\n", vt::kErrSemantic, "duplicate-variable", 4,
       6},
      {rule("e14", "", "a.Bump() ;\n}\n"), vt::kErrSyntax, "syntax", 17, 1},
  };
  for (const Case& c : cases) {
    TestEngine t;
    EXPECT_EQ(t.engine.RegisterRule(c.text.c_str(), VT_RULE_TYPE_NORMAL), c.code) << c.text;
    const vt::Error& e = t.engine.lastError();
    EXPECT_EQ(e.tag, c.tag) << c.text << e.toString();
    EXPECT_EQ(e.line, c.line) << c.text << e.toString();
    EXPECT_EQ(e.column, c.column) << c.text << e.toString();
    // A refused rule must leave nothing registered, not even its name.
    EXPECT_TRUE(t.engine.ruleNames().empty());
  }
}

TEST(Parser, AnEscapedValueCannotEndTheStringAndAddAStatement) {
  // A value that tries to close its string and append a test of its own stays one string.
  TestEngine t;
  // In the rule text the quote and the newlines are still escaped, so the whole test sits on one
  // line. Were the string to end at the escaped quote, the rest would read as a second test on
  // Kind.
  const std::string text = rule("inj", "a.SameNe(\"x\\\") != 0;\\na.Kind == 9;\\n//\") != 0;\n");
  ASSERT_EQ(t.engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL), 0) << t.engine.lastError().toString();
  // Both facts are of kind 9, so a smuggled Kind test would not stop either. Only the decoded
  // value, with a real quote and real newlines, equals fact 1's Ne; b has no test and takes fact
  // 2. The single firing also shows that one fact does not fill both variables.
  t.add(1, 9, "x\") != 0;\na.Kind == 9;\n//");
  t.add(2, 9, "x");
  t.engine.Shoot();
  EXPECT_EQ(t.engine.stats().fired, 1u);  // only the fact whose Ne is the whole value, bound to a
}

TEST(Parser, RefusesADuplicateNameAndKeepsTheFirstRule) {
  TestEngine t;
  ASSERT_EQ(t.engine.RegisterRule(rule("same", "a.Kind == 1;\n").c_str(), VT_RULE_TYPE_NORMAL), 0);
  // The second text tests for 2 instead of 1, so the refusal rests on the name and not on
  // identical text.
  EXPECT_EQ(t.engine.RegisterRule(rule("same", "a.Kind == 2;\n").c_str(), VT_RULE_TYPE_NORMAL),
            vt::kErrDuplicate);
  EXPECT_EQ(t.engine.lastError().tag, "duplicate-rule");
  EXPECT_EQ(t.engine.ruleNames(), std::vector<std::string>{"same"});
}

TEST(Parser, RefusesAnUnknownRuleTypeAndNullText) {
  TestEngine t;
  // Just a nonzero result is required here, so the particular error code may change without
  // breaking the test.
  EXPECT_NE(t.engine.RegisterRule(rule("r", "").c_str(), static_cast<VTEnumRuleType>(2)), 0);
  EXPECT_NE(t.engine.RegisterRule(nullptr, VT_RULE_TYPE_NORMAL), 0);
  EXPECT_TRUE(t.engine.ruleNames().empty());
}
