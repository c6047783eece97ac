// The alarm cycle of one engine: which alarms it keeps (ClassifyAlarms), how
// a batch becomes facts (processAlarms, AssertObj), firing and the clock.
// Lock order: the engine's correlation-buffer lock, then m_rwEngineLock;
// m_rwPeriodLock is never held with m_rwEngineLock.
#include <ace/Guard_T.h>

#include <algorithm>
#include <utility>

#include "engine_count.h"
#include "fm/correlate_engine_vt.h"
#include "fm/correlate_object_vt.h"
#include "host/AlarmServices.h"
#include "host/CorrelateBuff.h"
#include "host/HostClock.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace Korvufm {

namespace {

// Takes the empty handles out of `alarms`; how many there were. An empty
// handle is no alarm: it is neither kept, nor handed back, nor a fact.
int dropEmptyHandles(AlmList& alarms) {
  int dropped = 0;
  for (auto it = alarms.begin(); it != alarms.end();) {
    if (*it) {
      ++it;
    } else {
      it = alarms.erase(it);
      ++dropped;
    }
  }
  return dropped;
}

bool bypassesCorrelation(const AlmHandle& alarm) {
  const std::int8_t kind = alarm->cRecordType;
  return kind == ALM_KIND_CLEAR || kind == ALM_KIND_9 || kind == ALM_KIND_20;
}

}  // namespace

void CCorrelateEngineVt::processAlarms(const AlmList& batch) {
  const int count = GetObjectCount();  // read once: a batch below the ceiling is inserted whole
  CCorrelateBuff* buffer = CCorrelateBuff::Instance(m_lEngineID);
  if (!buffer) return;
  AlmList out;
  int emptyHandles = 0;
  {
    Lock_Guard batchLock(buffer->getLock());
    const bool correlating = m_engineSwitchTag && m_RuleEngine;
    const long engines = boundedEngineNum(m_lCorEngineNum);  // the engines the merger offers alarms to
    for (const AlmHandle& alarm : batch) {
      if (!alarm) {
        ++emptyHandles;
      } else if (bypassesCorrelation(alarm)) {
        alarm->setArrivedUtcTime(static_cast<std::int32_t>(HostClock::instance().nowSeconds()));
        if (buffer->AddNoCorRecords(alarm)) continue;
        bool kept = false;
        for (long other = 0; other < engines && !kept; ++other) {
          if (other == m_lEngineID) continue;
          CCorrelateBuff* otherBuffer = CCorrelateBuff::Instance(other);
          if (otherBuffer && otherBuffer->AddNoCorRecords(alarm)) {
            kept = true;
            FM_TRACE(
                3, 16,
                "VT@%ld:CCorrelateTask::processAlarms,AddNoCorRecords(%ld,%ld) to another engineid(%ld).",
                m_lEngineID, static_cast<long>(alarm->getGroupId()), static_cast<long>(alarm->getAlarmId()),
                other);
          }
        }
        if (!kept) out.push_back(alarm);
      } else if (!correlating) {
        // A switched-off engine makes no facts; its alarms go back uncorrelated
        // instead of vanishing.
        alarm->setAckOperator(0);
        out.push_back(alarm);
      } else if (count < kMaxFacts) {
        AssertObj(alarm);
      } else {
        alarm->setAckOperator(0);
        out.push_back(alarm);
      }
    }
    FireAllRules();
  }
  if (emptyHandles > 0) {
    FM_TRACE(5, 16, "VT@%ld:CCorrelateEngineVt::processAlarms, %d empty alarm handle(s) skipped", m_lEngineID,
             emptyHandles);
  }
  if (!out.empty()) {
    FM_TRACE(3, 16, "VT@%ld:CCorrelateEngineVt::processAlarms,GetObjectCount(%ld)>=%ld,AddOut(%d)",
             m_lEngineID, static_cast<long>(count), static_cast<long>(kMaxFacts),
             static_cast<int>(out.size()));
    CCorrelateBuff::AddOutRecords(std::move(out));
  }
}

void CCorrelateEngineVt::ClassifyAlarms(AlmList& analysable, AlmList& notAnalysable) {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwPeriodLock);
  if (const int emptyHandles = dropEmptyHandles(analysable)) {
    FM_TRACE(5, 16, "VT@%d:ClassifyAlarms, %d empty alarm handle(s) skipped", static_cast<int>(m_lEngineID),
             emptyHandles);
  }
  if (m_mapAlmPeriod.empty()) {
    analysable.swap(notAnalysable);
    return;
  }
  for (auto it = analysable.begin(); it != analysable.end();) {
    const AlmHandle& alarm = *it;
    bool keep = false;
    if (m_bPersistStyle && CAlmPersistSettingMgr::IsAlarmHasPersistFlag(alarm)) {
      keep = false;
    } else if (alarm->cRecordType == ALM_KIND_EVENT) {
      keep = false;
    } else {
      auto entry = m_mapAlmPeriod.find(AlarmInfo_t(alarm->getGroupId(), alarm->getAlarmId()));
      if (entry != m_mapAlmPeriod.end()) {
        const long longest = *entry->second.rbegin();
        if (longest != 0) {
          alarm->setAckOperator(static_cast<std::int32_t>(longest));
          keep = true;
        }
      }
    }
    if (keep) {
      ++it;
    } else {
      auto next = std::next(it);
      notAnalysable.splice(notAnalysable.end(), analysable, it);
      it = next;
    }
  }
  FM_TRACE(3, 16, "VT@%d:ClassifyAlarms:ana%ld, not ana%ld", static_cast<int>(m_lEngineID),
           static_cast<long>(analysable.size()), static_cast<long>(notAnalysable.size()));
}

void CCorrelateEngineVt::AssertObj(const AlmHandle& alarm) {
  if (!alarm) {
    FM_TRACE(5, 16, "VT@%d:AssertObj, empty alarm handle skipped", static_cast<int>(m_lEngineID));
    return;
  }
  if (!m_engineSwitchTag || !m_RuleEngine) return;
  auto* fact = new CCorrelateObjectVt(alarm, GetCorrDllHandle(), m_lEngineID);
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwEngineLock);
  // A negative period would be an endless lifetime as an unsigned count.
  const long period = std::max<long>(fact->ptrAlarm->getAckOperator(), 0);
  fact->ptrAlarm->setAckOperator(0);
  fact->tvDueTime += ACE_Time_Value(static_cast<time_t>(period));
  const int result =
      m_RuleEngine->InsertElement("CCorrelateObjectVt", fact, static_cast<unsigned long>(period));
  FM_TRACE(2, 16, "VT@%d:AssertObj:%d;%d;%d;%d", static_cast<int>(m_lEngineID),
           static_cast<int>(alarm->getLogId()), static_cast<int>(alarm->getGroupId()),
           static_cast<int>(alarm->getAlarmId()), result);
  CCorrelateBuff::Instance(m_lEngineID)->AddCorrAlmCsn(alarm->getLogId());
  if (result != 0) {
    // Refused, so still ours: settling it now hands the alarm back uncorrelated
    // (and releases the CSN just marked, as every settlement does).
    FM_TRACE(5, 16, "VT@%d:AssertObj:%s", static_cast<int>(m_lEngineID),
             m_RuleEngine->lastError().toString().c_str());
    delete fact;
  }
}

void CCorrelateEngineVt::FireAllRules() {
  if (CFMServiceFlag::instance()->getServiceStatus() == 1) {
    FM_TRACE(5, 16, "%s, the system is stopping!", "CCorrelateEngineVt::FireAllRules");
    return;
  }
  if (!m_engineSwitchTag || !m_RuleEngine) return;
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwEngineLock);
  m_RuleEngine->Shoot();
  m_RuleEngine->nextTime();
}

void CCorrelateEngineVt::NextTime(long) {
  if (!m_RuleEngine) return;
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwEngineLock);
  m_RuleEngine->nextTime();
}

int CCorrelateEngineVt::GetObjectCount() {
  if (!m_engineSwitchTag || !m_RuleEngine) return 0;
  ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_rwEngineLock);
  return m_RuleEngine->GetCurWMENum();
}

}  // namespace Korvufm
