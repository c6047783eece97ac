// A first look at the rule engine: the rule examples/rules/mask_by_ne.vt
// masks a link-down child under its NE's root alarm. The demo stands in a
// small alarm class for the product's fact class (same class name, so the
// configuration's binding applies), feeds a minute of alarms on a manual
// clock and prints every firing and every retirement.
//
//   vt_mask_demo CONFIG_DIR RULE_FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "vtengine/VtClass.h"
#include "vtengine/VtRuleEngine.h"

namespace {

// Holds one alarm as the rule sees it. Rule text reaches the members registered in main; lCsn and
// roots are not among them and serve only the action and the printout.
struct DemoAlarm {
  long lCsn = 0;
  long GroupID = 1;
  long AlmId = 0;
  long NEType = 0;
  std::string NEFDN, FDN, strExtendInfo, strAppendInfo;
  long lOccurUtc = 0;
  char Tag = 0;
  char AlmLevel = 3;
  char Update = 0;
  std::set<long> roots;

  bool MatchNEFDN(const std::string& x) const { return NEFDN == x; }
  // The first argument is ignored, and the comparison is strict: two alarms of the same second are
  // not less than each other.
  bool OccurTimeLess(long, long t) const { return lOccurUtc < t; }
  // Smaller is more severe: 3 becomes 2, and 1 stays 1. The result is true even when the level was
  // already at its limit.
  bool RaiseLevel() {
    if (AlmLevel > 1) --AlmLevel;
    return true;
  }
  // Notes this alarm's CSN in the child and leaves the child's Tag alone. As a set, roots ignores
  // a repeated masking by the same root.
  bool MaskAlm(DemoAlarm& child) {
    child.roots.insert(lCsn);
    return true;
  }
  // The "out" line is printed on destruction, so it shows the final state. Roots 1 and 4 print as
  // "1,4"; the word "masked" depends on Tag being 1, not on roots being filled.
  ~DemoAlarm() {
    std::string rootText;
    for (long r : roots) rootText += (rootText.empty() ? "" : ",") + std::to_string(r);
    std::printf("  out: csn %ld alarm %ld on %s level %d %s%s\n", lCsn, AlmId, NEFDN.c_str(), AlmLevel,
                Tag == 1 ? "masked under " : "passed", rootText.c_str());
  }
};

// Facts arrive as untyped pointers. The casts hold because main inserts nothing but DemoAlarm
// objects.
class Narrator : public vt::Listener {
 public:
  void onFire(const std::string& rule, const std::vector<void*>& facts) override {
    std::printf("  fire %s:", rule.c_str());
    for (void* f : facts) std::printf(" csn %ld", static_cast<DemoAlarm*>(f)->lCsn);
    std::printf("\n");
  }
  void onRetire(void* fact, const std::string&, vt::RetireReason reason) override {
    std::printf("  retire csn %ld (%s)\n", static_cast<DemoAlarm*>(fact)->lCsn, vt::retireReasonName(reason));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CONFIG_DIR RULE_FILE\n", argv[0]);
    return 2;
  }
  using A = DemoAlarm;
  // Field and method names here must match those in the rule text. Only Tag, AlmLevel and Update
  // are registered as writable. The equality entry ties MatchNEFDN to NEFDN, so that method must
  // remain a plain comparison.
  vt::ClassBuilder<A>("CCorrelateObjectVt")
      .field<&A::GroupID>("GroupID")
      .field<&A::AlmId>("AlmId")
      .field<&A::NEType>("NEType")
      .field<&A::NEFDN>("NEFDN")
      .field<&A::FDN>("FDN")
      .field<&A::lOccurUtc>("lOccurUtc")
      .field<&A::strExtendInfo>("strExtendInfo")
      .field<&A::strAppendInfo>("strAppendInfo")
      .writableField<&A::Tag>("Tag")
      .writableField<&A::AlmLevel>("AlmLevel")
      .writableField<&A::Update>("Update")
      .method<&A::MatchNEFDN>("MatchNEFDN")
      .equality("MatchNEFDN", "NEFDN")
      .method<&A::OccurTimeLess>("OccurTimeLess")
      .method<&A::RaiseLevel>("RaiseLevel")
      .method<&A::MaskAlm>("MaskAlm")
      .registerClass();

  auto clock = std::make_shared<vt::ManualClock>(1'700'000'000'000);
  // Declared before the engine, hence destroyed after it: the engine is given only a pointer to
  // the listener.
  Narrator narrator;
  VtRuleEngine engine;
  engine.setClock(clock);
  engine.setListener(&narrator);
  const std::string conf = std::string(argv[1]) + "/vt_conf.ini";
  if (engine.init("", conf.c_str()) != 0) {
    std::fprintf(stderr, "%s\n", engine.lastError().toString().c_str());
    return 1;
  }
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();
  // A file that cannot be opened leaves the stream failed, so registration is skipped and the
  // message below reads "cannot read".
  if (!in || engine.RegisterRule(text.str().c_str(), VT_RULE_TYPE_NORMAL) != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[2], in ? engine.lastError().toString().c_str() : "cannot read");
    return 1;
  }

  struct Arrival {
    long second, csn, almId;
    const char* ne;
  };
  // Seconds must not decrease, since the clock only moves forward. On NE=2 a child (CSN 3) comes
  // before its root (CSN 4) and another (CSN 5) after it.
  const Arrival arrivals[] = {{0, 1, 100, "NE=1"}, {2, 2, 200, "NE=1"}, {3, 3, 200, "NE=2"},
                              {5, 4, 100, "NE=2"}, {6, 5, 200, "NE=2"}, {8, 6, 200, "NE=1"}};
  long now = 0;
  for (const Arrival& a : arrivals) {
    // Advances one second at a time, so the engine sees each second in between: from 0 to 2 it is
    // called twice.
    while (now < a.second) {
      clock->advanceSeconds(1);
      ++now;
      engine.nextTime();
    }
    auto* alarm = new DemoAlarm;
    alarm->lCsn = a.csn;
    alarm->AlmId = a.almId;
    alarm->NEFDN = a.ne;
    // The manual clock's start in seconds rather than milliseconds, plus the arrival's offset.
    alarm->lOccurUtc = 1'700'000'000 + a.second;
    std::printf("t=%lds in: csn %ld alarm %ld on %s\n", a.second, a.csn, a.almId, a.ne);
    engine.InsertElement("CCorrelateObjectVt", alarm, 10);
    engine.Shoot();
  }
  std::printf("t=%lds..: the clock runs on until every alarm has retired\n", now);
  while (engine.GetCurWMENum() > 0) {
    clock->advanceSeconds(1);
    engine.nextTime();
  }
  const vt::Stats s = engine.stats();
  std::printf("inserted %llu, fired %llu, retired %llu\n", static_cast<unsigned long long>(s.inserted),
              static_cast<unsigned long long>(s.fired), static_cast<unsigned long long>(s.retired));
  return 0;
}
