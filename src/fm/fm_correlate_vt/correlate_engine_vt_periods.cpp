// Rule periods: per alarm kind, the periods of the loaded rules that bind it
// (a multiset: two rules with equal periods are two registrations).
// m_rwPeriodLock guards m_mapAlmPeriod.
#include <ace/Guard_T.h>

#include "fm/correlate_engine_vt.h"
#include "host/Trace.h"

namespace Korvufm {

// Keeps the periods registered for each alarm kind, adding and removing them one at a time, or
// pair by pair from a multimap. An entry is created together with its first period and erased with
// its last, so a kind that is present has at least one period. The map variants take the lock anew
// for each pair, so a reader may see a batch half applied.
void CCorrelateEngineVt::addRulePeriod(const AlarmInfo_t& kind, long period) {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwPeriodLock);
  m_mapAlmPeriod[kind].insert(period);
}

void CCorrelateEngineVt::addRulePeriodMap(std::multimap<AlarmInfo_t, long>& periods) {
  for (const auto& [kind, period] : periods) addRulePeriod(kind, period);
}

void CCorrelateEngineVt::delRulePeriod(const AlarmInfo_t& kind, long period) {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwPeriodLock);
  auto entry = m_mapAlmPeriod.find(kind);
  if (entry == m_mapAlmPeriod.end()) {
    FM_TRACE(5, 16, "CCorrelateEngineVt::delRulePeriod: alarm(%ld, %ld) not exists!", kind.groupId,
             kind.alarmId);
    return;
  }
  auto one = entry->second.find(period);
  if (one == entry->second.end()) {
    FM_TRACE(5, 16, "CCorrelateEngineVt::delRulePeriod: alarm(%ld, %ld) with period %d doesn't exist!",
             kind.groupId, kind.alarmId, static_cast<int>(period));
    return;
  }
  FM_TRACE(3, 16, "CCorrelateEngineVt::delRulePeriod: alarm(%ld, %ld) with period %d erased.", kind.groupId,
           kind.alarmId, static_cast<int>(period));
  entry->second.erase(one);  // one registration only
  if (entry->second.empty()) m_mapAlmPeriod.erase(entry);
}

void CCorrelateEngineVt::delRulePeriodMap(std::multimap<AlarmInfo_t, long>& periods) {
  for (const auto& [kind, period] : periods) delRulePeriod(kind, period);
}

bool CCorrelateEngineVt::isExistAlmInfo(const AlarmInfo_t& kind, long& period) {
  ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_rwPeriodLock);
  auto entry = m_mapAlmPeriod.find(kind);
  if (entry == m_mapAlmPeriod.end()) return false;
  // Needs no check for an empty set, because delRulePeriod drops the entry with its last period.
  // When the kind is missing, the caller's period stays untouched.
  period = *entry->second.begin();
  return true;
}

}  // namespace Korvufm
