// The action translator: the statements of single actions, the derived
// masking of correlated objects under the roots, and refused actions.
#include <gtest/gtest.h>

#include <string>

#include "TranslatorAccess.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;

using Korvufm::CCorrelateEngineVt;
using Korvufm::RuleActItem_t;

namespace {

// Builds one action. The value matters for action 2, which sets a level; the other actions in
// these tests leave it empty.
RuleActItem_t act(long actId, long objId, const std::string& value = "") {
  RuleActItem_t a;
  a.actId = actId;
  a.objId = objId;
  a.value = value;
  return a;
}

class ActTranslate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trace client is one instance shared by all tests, so its settings are made again for
    // each. Captured records can be searched, and nothing is written out.
    Korvufm::TraceClient::Instance()->setLevel(2);
    Korvufm::TraceClient::Instance()->setCapture(true);
    Korvufm::TraceClient::Instance()->setOutputNone();
  }
  CCorrelateEngineVt engine_;
};

// Object numbers become letters, 1 as a up to 26 as z. The masks are given as 4 and then 2, but
// the statements come out in object order, with the roots a and c each masking b and d before the
// two are tagged.
TEST_F(ActTranslate, EveryRootMasksEveryCorrelatedObject) {
  std::set<long> objs = {1, 2, 3, 4};
  // Text already in out must be replaced on success, not added to.
  std::string out = "old";
  ASSERT_EQ(fmtest::processAct(engine_, objs, {act(3, 4), act(3, 2)}, out), ResultCode::kSuccess);
  EXPECT_EQ(out,
            "a.MaskAlm(b);\n"
            "a.MaskAlm(d);\n"
            "c.MaskAlm(b);\n"
            "c.MaskAlm(d);\n"
            "b.Tag = 1;\n"
            "d.Tag = 1;\n");
  EXPECT_EQ(objs, (std::set<long>{1, 3}));  // the roots are what is left
  EXPECT_TRUE(Korvufm::TraceClient::Instance()->hasTrace(
      "CCorrelateEngineVt::processAct, rootObj num:2, corObj num:2"));
}

// On return objs holds the roots, meaning the objects that no action 3 names. In "raised and
// masked", object 2 leaves {1, 2, 3}, so a and c mask b, while the raise of b is still written,
// ahead of the masks.
TEST_F(ActTranslate, ActionListsAndTheirText) {
  struct Case {
    const char* what;
    std::set<long> objs;
    std::list<RuleActItem_t> acts;
    const char* text;
    std::set<long> roots;
  };
  const Case cases[] = {
      {"empty", {1, 2}, {}, "", {1, 2}},
      {"raise", {1}, {act(1, 1)}, "a.RaiseLevel();\n", {1}},
      {"set level", {1}, {act(2, 1, "3")}, "a.AlmLevel = 3;\na.Update = 1;\n", {1}},
      {"set the lowest and the highest level",
       {1, 2},
       {act(2, 1, "0"), act(2, 2, "127")},
       "a.AlmLevel = 0;\na.Update = 1;\nb.AlmLevel = 127;\nb.Update = 1;\n",
       {1, 2}},
      {"discard", {1, 2}, {act(4, 2)}, "b.Tag = 2;\n", {1, 2}},
      {"single statements come first",
       {1, 2},
       {act(3, 2), act(4, 1), act(1, 1)},
       "a.Tag = 2;\na.RaiseLevel();\na.MaskAlm(b);\nb.Tag = 1;\n",
       {1}},
      {"every object masked: no root", {1, 2}, {act(3, 1), act(3, 2)}, "a.Tag = 1;\nb.Tag = 1;\n", {}},
      {"masking an undeclared object", {1}, {act(3, 3)}, "a.MaskAlm(c);\nc.Tag = 1;\n", {1}},
      {"masked twice, written once", {1, 2}, {act(3, 2), act(3, 2)}, "a.MaskAlm(b);\nb.Tag = 1;\n", {1}},
      {"raised and masked",
       {1, 2, 3},
       {act(1, 2), act(3, 2)},
       "b.RaiseLevel();\na.MaskAlm(b);\nc.MaskAlm(b);\nb.Tag = 1;\n",
       {1, 3}},
      {"object z", {26}, {act(1, 26)}, "z.RaiseLevel();\n", {26}},
  };
  for (const Case& c : cases) {
    // processAct changes the set it is given, so each case works on a copy.
    std::set<long> objs = c.objs;
    std::string out = "old";
    EXPECT_EQ(fmtest::processAct(engine_, objs, c.acts, out), ResultCode::kSuccess) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
    EXPECT_EQ(objs, c.roots) << c.what;
  }
}

// A refusal keeps out as it was, even when an earlier action in the list was good.
TEST_F(ActTranslate, RefusedActionsAreTracedAndLeaveTheTextAlone) {
  struct Case {
    const char* what;
    std::list<RuleActItem_t> acts;
    const char* trace;
    // The set is not restored on a refusal. With a mask of object 2 first, action 0 leaves {1}, as
    // the mask has already taken 2 out. Object 0 in the same place leaves {1, 2}, so object
    // numbers are checked before any mask takes effect. A caller must not use the set as roots
    // after a failure.
    std::set<long> objsAfter;
  };
  // The level cases lie just outside the range whose ends, 0 and 127, are accepted in the test
  // above, or far beyond it. The 18-digit one is still a number, so it must be refused for its
  // range.
  const Case cases[] = {
      {"action 5", {act(1, 1), act(5, 1)}, "CCorrelateEngineVt::processAct, error actId:5", {1, 2}},
      {"action 0 after a mask", {act(3, 2), act(0, 1)}, "CCorrelateEngineVt::processAct, error actId:0", {1}},
      {"object 0", {act(3, 2), act(1, 0)}, "CCorrelateEngineVt::processAct, error objId:0", {1, 2}},
      {"object 27", {act(3, 27)}, "CCorrelateEngineVt::processAct, error objId:27", {1, 2}},
      // Written unquoted, so anything but a number would become statements of the rule.
      {"level not a number",
       {act(2, 1, "3;\nb.Tag = 2")},
       "CCorrelateEngineVt::processAct, level is not a number:3;",
       {1, 2}},
      // The level is a char: a wider value would wrap into another level.
      {"level below 0", {act(2, 1, "-1")}, "CCorrelateEngineVt::processAct, level out of range:-1", {1, 2}},
      {"level 128", {act(2, 1, "128")}, "CCorrelateEngineVt::processAct, level out of range:128", {1, 2}},
      {"level 256", {act(2, 1, "256")}, "CCorrelateEngineVt::processAct, level out of range:256", {1, 2}},
      {"level 300 after a raise",
       {act(1, 2), act(2, 1, "300")},
       "CCorrelateEngineVt::processAct, level out of range:300",
       {1, 2}},
      {"level of 18 digits",
       {act(2, 1, "100000000000000000")},
       "CCorrelateEngineVt::processAct, level out of range:100000000000000000",
       {1, 2}},
  };
  for (const Case& c : cases) {
    // Without this, a record left by an earlier case could satisfy the search below.
    Korvufm::TraceClient::Instance()->clearCapture();
    std::set<long> objs = {1, 2};
    std::string out = "old";
    EXPECT_EQ(fmtest::processAct(engine_, objs, c.acts, out), ResultCode::kFailed) << c.what;
    EXPECT_EQ(out, "old") << c.what;
    EXPECT_EQ(objs, c.objsAfter) << c.what;
    // Level and text must match in the same record; a record of level 5 with other text does not
    // count.
    bool atLevel5 = false;
    for (const Korvufm::TraceRecord& r : Korvufm::TraceClient::Instance()->captured())
      atLevel5 = atLevel5 || (r.level == 5 && r.text.find(c.trace) != std::string::npos);
    EXPECT_TRUE(atLevel5) << c.what;
  }
}

}  // namespace
