// One started engine on the manual host clock, with the FM server's
// correlation task around it, for tests that send alarms through.
#pragma once

#include <memory>

#include "EngineFixture.h"
#include "fm/correlate_engine_vt.h"
#include "host/AlarmServices.h"
#include "host/CorrelateBuff.h"
#include "host/CorrelateTask.h"
#include "host/HostClock.h"

namespace fmtest {

class CycleFixture : public EngineFixture {
 protected:
  static constexpr std::int64_t kStart = 1'700'000'000'000;

  void SetUp() override {
    EngineFixture::SetUp();
    Korvufm::HostClock::instance().useManual(kStart);
    Korvufm::CCorrelateBuff::resetAll();
  }
  void TearDown() override {
    task_.reset();
    EngineFixture::TearDown();
    Korvufm::HostClock::instance().useWallClock();
  }

  Korvufm::CCorrelateEngine* engine(long id = 0) {
    Korvufm::CCorrelateEngine* e = Korvufm::CCorrelateEngine::Instance(id);
    if (!task_ && id == 0) {
      // Looked up at each call: a test may destroy and restart the engine.
      task_ = std::make_unique<Korvufm::CCorrelateTask>(
          0, [](const Korvufm::AlmList& b) { Korvufm::CCorrelateEngine::Instance(0)->processAlarms(b); },
          [](long t) { Korvufm::CCorrelateEngine::Instance(0)->NextTime(t); });
    }
    return e;
  }

  void registerRule(const std::string& text) {
    ASSERT_EQ(engine()->registerRule(text, VT_RULE_TYPE_NORMAL), 0) << text;
  }

  static Korvufm::AlmHandle alarm(long csn, long group, long id, const std::string& ne = "NE=1",
                                  std::int8_t kind = Korvufm::ALM_KIND_FAULT) {
    Korvufm::AlmHandle a = Korvufm::makeAlarm();
    a->lCsn = static_cast<std::int32_t>(csn);
    a->setGroupId(static_cast<std::int32_t>(group));
    a->lAlarmId = static_cast<std::int32_t>(id);
    a->strNeFdn = ne;
    a->cRecordType = kind;
    a->setOccurUtcTime(static_cast<std::int32_t>(kStart / 1000));
    return a;
  }

  // An alarm of group 1 at level 3 that occurred `second` seconds after the start.
  static Korvufm::AlmHandle at(long csn, long id, long second, const std::string& ne = "NE=1") {
    Korvufm::AlmHandle a = alarm(csn, 1, id, ne);
    a->setOccurUtcTime(static_cast<std::int32_t>(kStart / 1000 + second));
    a->cLevel = 3;
    return a;
  }

  // What the merger does: the engine keeps what it can correlate, the rest goes out.
  void offer(const Korvufm::AlmList& batch) {
    Korvufm::AlmList analysable = batch, back;
    engine()->ClassifyAlarms(analysable, back);
    Korvufm::CCorrelateBuff::AddOutRecords(back);
    Korvufm::CCorrelateBuff::Instance(0)->AddInRecords(analysable);
  }

  void step(std::int64_t secondsLater = 0) {
    engine();
    Korvufm::HostClock::instance().advanceSeconds(secondsLater);
    task_->step();
  }

  static Korvufm::AlmList out() {
    Korvufm::AlmList list;
    Korvufm::CCorrelateBuff::drainOut(list);
    return list;
  }

 private:
  std::unique_ptr<Korvufm::CCorrelateTask> task_;
};

}  // namespace fmtest
