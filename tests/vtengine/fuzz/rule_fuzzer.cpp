// libFuzzer target for the rule parser and compiler: any text is either
// refused with a positioned error and nothing registered, or registered and
// run over a few facts without crashing, leaking or breaking the engine.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestFact.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();  // a broken invariant is a finding like a crash
}

// Registered before the fuzzed rule, so that the two share alpha memories and
// indexes, and removing the fuzzed rule must leave this one whole.
const char* kCompanion =
    "RULE companion { Fact a; Fact b; FACT { a.Kind == 1; b.Kind == 2; a.SameNe(b.Ne) != 0; }"
    " ACT { APPLY { a.Mark(b); } } }";

void insert(VtRuleEngine& engine, long id, long kind, const char* ne, long time, unsigned long life) {
  check(engine.InsertElement("TestFact", new vttest::TestFact(id, kind, ne, time), life) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vttest::registerTestFact();
  vttest::destroyedIds().clear();  // the test class logs every destruction; keep it from growing
  // The engine reads rule text as a C string: it ends at the first NUL.
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));

  // A fresh engine for every input, so that a finding replays on its own.
  VtRuleEngine engine;
  auto clock = std::make_shared<vt::ManualClock>(1'000'000);
  engine.setClock(clock);
  check(engine.init("", vttest::testConfigPath().c_str()) == 0);
  check(engine.RegisterRule(kCompanion, VT_RULE_TYPE_NORMAL) == 0);
  const std::vector<std::string> companionOnly{"companion"};
  insert(engine, 1, 1, "ne1", 100, 1);

  const int rc = engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL);
  if (rc != 0) {
    const vt::Error& e = engine.lastError();
    check(e.code == rc && !e.tag.empty() && !e.message.empty());
    check(vttest::inText(text, e.line, e.column));
    check(engine.ruleNames() == companionOnly && engine.GetCurWMENum() == 1);
    return 0;
  }
  std::vector<std::string> names = engine.ruleNames();
  check(names.size() == 2);
  const std::string name = names[0] == "companion" ? names[1] : names[0];
  check(engine.RegisterRule(text.c_str(), VT_RULE_TYPE_NORMAL) == vt::kErrDuplicate);

  // Facts of every kind the seeds test for, some sharing an NE, some expiring soon.
  insert(engine, 2, 2, "ne1", 150, 3);
  insert(engine, 3, 3, "ne1", 200, 60);
  insert(engine, 4, 4, "ne2", 50, 60);
  engine.Shoot();
  clock->advanceSeconds(2);
  engine.nextTime();
  insert(engine, 5, 2, "ne1", 300, 60);
  insert(engine, 6, 1, "ne2", 10, 1);
  engine.Shoot();
  engine.Timeout(1);
  check(engine.DeregisterRule(name.c_str()) == 0);
  check(engine.ruleNames() == companionOnly);
  const std::uint64_t fired = engine.stats().fired;
  insert(engine, 7, 1, "ne3", 400, 60);
  insert(engine, 8, 2, "ne3", 500, 60);
  engine.Shoot();
  check(engine.stats().fired == fired + 1);  // the companion alone, on 7 and 8
  clock->advanceSeconds(120);
  engine.nextTime();
  check(engine.GetCurWMENum() == 0);
  return 0;
}
