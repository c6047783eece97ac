// A small fact class for the rule engine's tests: an alarm-like object with
// numbers, strings, predicates and actions of every argument kind.
#pragma once

#include <string>
#include <vector>

#include "vtengine/VtClass.h"
#include "vtengine/VtRuleEngine.h"

namespace vttest {

struct TestFact {
  long Id = 0;
  long Kind = 0;
  std::string Ne;
  long Time = 0;
  char Tag = 0;
  long Level = 5;
  std::string Text;

  TestFact() = default;
  TestFact(long id, long kind, std::string ne = "ne1", long time = 0)
      : Id(id), Kind(kind), Ne(std::move(ne)), Time(time) {}
  ~TestFact();

  // Equality on Ne, declared as such to the engine.
  bool SameNe(const std::string& ne) const { return Ne == ne; }
  bool Before(long t) const { return Time < t; }
  // Same first three letters of Ne and Ne lengths of equal parity: it holds
  // only when the families (the first three letters) agree, declared so.
  bool Kin(const std::string& ne) const {
    ++kinCalls;
    return Ne.compare(0, 3, ne, 0, 3) == 0 && (Ne.size() + ne.size()) % 2 == 0;
  }
  static long kinCalls;
  bool Contains(const std::string& text, const std::string& part) const {
    return text.find(part) != std::string::npos;
  }
  // Overloads told apart by argument kind: a number, a fact.
  bool Near(char delim, const std::string& s) const { return delim == 0 && s == Ne; }
  bool Near(TestFact& other, const std::string& s) const { return other.Ne == s; }
  bool Mark(TestFact& other) {
    other.Tag = 1;
    return true;
  }
  bool Bump() {
    --Level;
    return true;
  }
  long Count(unsigned int n) const { return static_cast<long>(n) + 1; }
  // Reads a field that actions write: not declared fixed.
  bool Tagged() const { return Tag != 0; }
  void Throw();
  // Calls back into `reenter` from an action, as a faulty fact class might.
  bool CallBack();
  // Set by a test to make the destructor or an action call back into an engine;
  // the engine's answer lands in reenterResult.
  static VtRuleEngine* reenter;
  static int reenterResult;
};

// Ids of destroyed facts, in destruction order; the test clears it.
std::vector<long>& destroyedIds();
// Registers "TestFact" once per process (type word "Fact" in the test config).
void registerTestFact();
// True when line:column falls on the text or just past the end of a line.
bool inText(const std::string& text, int line, int column);
// Path of the test configuration file.
std::string testConfigPath();
// An engine with the test configuration read and a manual clock at `startMillis`.
struct TestEngine {
  TestEngine();
  VtRuleEngine engine;
  std::shared_ptr<vt::ManualClock> clock;
  // Inserts a new fact, returns it (owned by the engine).
  TestFact* add(long id, long kind, const std::string& ne = "ne1", long time = 0, unsigned long life = 60);
};

// The text of a rule of Facts `vars` ("Fact a" each), its tests, actions and removals.
std::string ruleText(const std::string& name, int priority, const std::vector<std::string>& vars,
                     const std::string& tests, const std::string& actions = "",
                     const std::string& removes = "");

// Records firings as "rule:id,id,...", in the order they come.
class FireLog : public vt::Listener {
 public:
  void onFire(const std::string& rule, const std::vector<void*>& facts) override;
  std::vector<std::string> fired;
};

}  // namespace vttest
