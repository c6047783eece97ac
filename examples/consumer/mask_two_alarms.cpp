// Starts one correlation engine from the installed example configuration,
// loads the rule that masks alarm 200 under alarm 100 of the same NE, and
// sends a root and its child through the FM server's correlation task.
// Exits 1 when the engine or the plug-in does not start or the child is not
// masked under the root.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fm/correlate_engine.h"
#include "host/CorrelateBuff.h"
#include "host/CorrelateTask.h"
#include "host/HostClock.h"
#include "host/HostEnv.h"
#include "host/Trace.h"

using namespace Korvufm;

namespace {

const std::int64_t kStart = 1'700'000'000'000;  // ms: the manual clock's start

AlmHandle alarm(std::int32_t csn, std::int32_t id, std::int32_t secondsAfterStart) {
  AlmHandle a = makeAlarm();
  a->lCsn = csn;
  a->setGroupId(1);
  a->lAlarmId = id;
  a->strNeFdn = "NE=1";
  a->cRecordType = ALM_KIND_FAULT;
  a->cLevel = 3;
  a->setOccurUtcTime(static_cast<std::int32_t>(kStart / 1000) + secondsAfterStart);
  return a;
}

std::string readFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int fail(const std::string& why) {
  std::cerr << "mask_two_alarms: " << why << "\n";
  CCorrelateEngine::Destroy();
  return 1;
}

}  // namespace

int main() {
  setLocalStaticCfgPath(FMC_CONFIG_DIR);
  ::setenv("KORVU_ROOT", FMC_KORVU_ROOT, 0);
  TraceClient::Instance()->setOutputNone();
  HostClock::instance().useManual(kStart);

  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  if (!engine) return fail("engine 0 did not start (configuration " FMC_CONFIG_DIR ")");
  std::cout << "engine 0 started from " << FMC_CONFIG_DIR << "\n";
  if (!engine->GetCorrDllHandle())
    return fail(std::string("no plug-in loaded from $KORVU_ROOT ") + std::getenv("KORVU_ROOT"));
  std::cout << "plug-in loaded from $KORVU_ROOT " << std::getenv("KORVU_ROOT") << "\n";

  const std::string rule = readFile(FMC_RULE_FILE);
  if (engine->registerRule(rule, VT_RULE_TYPE_NORMAL) != 0)
    return fail(std::string("rule not loaded: ") + FMC_RULE_FILE);
  engine->addRulePeriod(AlarmInfo_t(1, 100), 60);  // alarms wait up to a minute for their partner
  engine->addRulePeriod(AlarmInfo_t(1, 200), 60);
  std::cout << "rule loaded from " << FMC_RULE_FILE << "\n";

  CCorrelateTask task(
      0, [engine](const AlmList& batch) { engine->processAlarms(batch); },
      [engine](long unused) { engine->NextTime(unused); });
  // What the FM server does with each batch: the engine keeps what it can
  // correlate, the rest goes out at once.
  auto offer = [engine](const AlmHandle& a) {
    AlmList analysable{a}, back;
    engine->ClassifyAlarms(analysable, back);
    CCorrelateBuff::AddOutRecords(back);
    CCorrelateBuff::Instance(0)->AddInRecords(analysable);
  };
  auto out = [] {
    AlmList list;
    CCorrelateBuff::drainOut(list);
    return list;
  };

  AlmHandle root = alarm(1, 100, 0), child = alarm(2, 200, 1);
  offer(root);
  task.step();
  HostClock::instance().advanceSeconds(1);
  offer(child);
  task.step();
  const AlmList first = out();  // a masked child goes out at once
  HostClock::instance().advanceSeconds(60);
  task.step();
  const AlmList second = out();  // the root when its minute is over

  std::cout << "alarm 200 (CSN 2): " << (child->isCorrelative() ? "masked" : "not masked") << ", root IDs \""
            << child->getRootId() << "\"\n"
            << "alarm 100 (CSN 1): level " << static_cast<int>(root->cLevel) << " (was 3)\n";
  if (first.size() != 1 || first.front() != child || child->getRootId() != "1" || !child->isCorrelative())
    return fail("alarm 200 was not masked under alarm 100");
  if (second.size() != 1 || second.front() != root || root->cLevel != 2)
    return fail("alarm 100 did not come out with its level raised");
  std::cout << "correlated as the rule says\n";
  CCorrelateEngine::Destroy();
  return 0;
}
