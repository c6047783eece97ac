// The rule engine's test fact class.
#include "TestFact.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace vttest {

// Null means no calling back. The pointer is shared by all facts, so a test that sets it must
// clear it before later facts are destroyed.
VtRuleEngine* TestFact::reenter = nullptr;
int TestFact::reenterResult = 0;
long TestFact::kinCalls = 0;

// The list is created on first use, so a destructor can log to it however early it runs.
std::vector<long>& destroyedIds() {
  static std::vector<long> ids;
  return ids;
}

// The id is logged before the early return, so destruction is recorded with or without calling
// back. When fact 7 dies with reenter set, fact -7 is offered to the engine while that engine may
// still be in the middle of removing 7.
TestFact::~TestFact() {
  destroyedIds().push_back(Id);
  if (!reenter) return;
  VtRuleEngine* engine = reenter;
  reenter = nullptr;  // the extra fact below must not call back again
  auto* extra = new TestFact(-Id, 0);
  reenterResult = engine->InsertElement("TestFact", extra, 1);
  if (reenterResult != 0) delete extra;  // refused: still ours
  // Restored so that the next destruction calls back too.
  reenter = engine;
}

// Drops the rules while one of them may be running this very action. It returns true whatever the
// engine answers; the answer is in reenterResult.
bool TestFact::CallBack() {
  if (reenter) reenterResult = reenter->DeregisterAllRule();
  return true;
}

void TestFact::Throw() { throw std::runtime_error("action failed on purpose"); }

namespace {

// Facts for which Kin can hold must get equal keys, but equal keys do not prove Kin: "ne1" and
// "ne1x" share a family, yet their lengths add up to 7, which is odd.
std::int64_t neFamily(const TestFact& fact) {
  return static_cast<std::int64_t>(std::hash<std::string>{}(fact.Ne.substr(0, 3)));
}

}  // namespace

void registerTestFact() {
  // The static's initializer runs once, so each TestEngine can call this freely.
  static const bool done = [] {
    using F = TestFact;
    // Near needs the casts because its name alone does not pick an overload. Tagged stays out of
    // fixedWhileHeld because Tag can change while the fact is held.
    return vt::ClassBuilder<F>("TestFact")
        .field<&F::Id>("Id")
        .field<&F::Kind>("Kind")
        .field<&F::Ne>("Ne")
        .field<&F::Time>("Time")
        .writableField<&F::Tag>("Tag")
        .writableField<&F::Level>("Level")
        .writableField<&F::Text>("Text")
        .method<&F::SameNe>("SameNe")
        .equality("SameNe", "Ne")
        .method<&F::Before>("Before")
        .method<&F::Kin>("Kin")
        .sameKeyWhen<&neFamily>("Kin", "Ne")
        .method<&F::Contains>("Contains")
        .method<static_cast<bool (F::*)(char, const std::string&) const>(&F::Near)>("Near")
        .method<static_cast<bool (F::*)(F&, const std::string&) const>(&F::Near)>("Near")
        .method<&F::Mark>("Mark")
        .method<&F::Bump>("Bump")
        .method<&F::Count>("Count")
        .method<&F::Throw>("Throw")
        .method<&F::CallBack>("CallBack")
        .method<&F::Tagged>("Tagged")
        .fixedWhileHeld({"SameNe", "Before", "Kin", "Contains", "Near", "Count"})
        .registerClass();
  }();
  (void)done;
}

// True when line:column falls on the text or just past the end of a line.
bool inText(const std::string& text, int line, int column) {
  int at = 1;
  std::size_t start = 0;
  while (at < line) {
    start = text.find('\n', start);
    if (start == std::string::npos) return false;
    ++start;
    ++at;
  }
  const std::size_t end = std::min(text.find('\n', start), text.size());
  return line >= 1 && column >= 1 && static_cast<std::size_t>(column) <= end - start + 1;
}

std::string testConfigPath() { return std::string(VT_TEST_DATA_DIR) + "/vt_conf.ini"; }

TestEngine::TestEngine() : clock(std::make_shared<vt::ManualClock>(1'000'000)) {
  registerTestFact();
  engine.setClock(clock);
  engine.init("", testConfigPath().c_str());
}

TestFact* TestEngine::add(long id, long kind, const std::string& ne, long time, unsigned long life) {
  auto* f = new TestFact(id, kind, ne, time);
  engine.InsertElement("TestFact", f, life);
  return f;
}

std::string ruleText(const std::string& name, int priority, const std::vector<std::string>& vars,
                     const std::string& tests, const std::string& actions, const std::string& removes) {
  std::string s = "RULE " + name + "\n{\nPRIORITY = " + std::to_string(priority) + ";\n";
  for (const std::string& v : vars) s += "Fact " + v + ";\n";
  return s + "FACT\n{\n" + tests + "}\nACT\n{\nAPPLY\n{\n" + actions + "}\n" + removes + "}\n}\n";
}

void FireLog::onFire(const std::string& rule, const std::vector<void*>& facts) {
  std::string s = rule + ":";
  for (std::size_t k = 0; k < facts.size(); ++k) {
    s += (k ? "," : "") + std::to_string(static_cast<TestFact*>(facts[k])->Id);
  }
  fired.push_back(s);
}

}  // namespace vttest
