// Correlation-ID assignment (pairwise, when a rule ties two alarms) and group
// merging (a batch's IDs rewritten through the CSN index, rewritten IDs queued
// for the table; bounded at the record limit only while stores fail). m_rwCorrIdLock, write
// side, guards index and queue for a whole batch; the pairwise path touches
// only its two records.
#include "fm/process_alarm_corr_id.h"

#include <ace/Guard_T.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "fm/product_alarm_process_impl.h"
#include "host/AlarmServices.h"
#include "host/IdMgr.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace Korvufm {

namespace {

const char* const kSeparator = "&";
// Representatives an alarm's own ID names at most; the index keeps them all.
const std::size_t kMaxRepresentativesInId = 5;

std::string csnText(long csn) { return std::to_string(csn); }

// "&csn&", the ID of an alarm that stands alone (most alarms): built in one
// piece, short enough to need no allocation.
std::string ownId(long csn) {
  char text[16];
  text[0] = *kSeparator;
  char* end = std::to_chars(text + 1, text + sizeof text - 1, static_cast<int>(csn)).ptr;
  *end++ = *kSeparator;
  return std::string(text, end);
}

}  // namespace

std::atomic<CProcessAlmCorrId*> CProcessAlmCorrIdMgr::m_pinstance{nullptr};
ACE_Thread_Mutex CProcessAlmCorrIdMgr::m_instMutex;

CProcessAlmCorrId* CProcessAlmCorrIdMgr::Instance() {
  CProcessAlmCorrId* processor = m_pinstance.load(std::memory_order_acquire);
  if (processor) return processor;
  ACE_Guard<ACE_Thread_Mutex> guard(m_instMutex);
  processor = m_pinstance.load(std::memory_order_acquire);
  if (processor) return processor;
  processor = new CProcessAlmCorrId;
  m_pinstance.store(processor, std::memory_order_release);
  return processor;
}

CProcessAlmCorrIdMgr::~CProcessAlmCorrIdMgr() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_instMutex);
  delete m_pinstance.exchange(nullptr, std::memory_order_acq_rel);
}

void CProcessAlmCorrIdMgr::resetForTests() { CProcessAlmCorrIdMgr holder; }

CProcessAlmCorrId::CProcessAlmCorrId()
    : m_strTableName("tbl_alm_correlated_id"),
      m_lMaxRecordNum(kDefaultMaxRecordNum),
      m_strTmpTableName("tbl_alm_correlated_id_tmp") {
  // Without a configured limit the default stays in place.
  (void)CKorvuSettingOP::instance()->getCurAlmMaxRecordNum(m_lMaxRecordNum);
}

CProcessAlmCorrId::~CProcessAlmCorrId() {
  if (m_behindThread.joinable()) m_behindThread.join();
}

void CProcessAlmCorrId::processCorrId(AlmHandle first, AlmHandle second) {
  if (!ProductAlarmProcessImpl::getAlmHandleFlag(FuncType::kCorrIds, false)) return;
  if (!first || !second) return;  // nothing to tie

  const std::string firstCsn = csnText(first->getLogId());
  const std::string secondCsn = csnText(second->getLogId());
  const std::string idA = first->getAlmCorrId();
  const std::string idB = second->getAlmCorrId();

  if (!idA.empty() && !idB.empty()) {
    first->setAlmCorrId(idA + secondCsn + kSeparator);
    second->setAlmCorrId(idB + firstCsn + kSeparator);
    return;
  }
  const std::string pairId = kSeparator + firstCsn + kSeparator + secondCsn + kSeparator;
  if (idA.empty() && idB.empty()) {
    first->setAlmCorrId(pairId);
    second->setAlmCorrId(pairId);
  } else if (idA.empty()) {
    first->setAlmCorrId(pairId);
    second->setAlmCorrId(idB + firstCsn + kSeparator);
  } else {
    first->setAlmCorrId(idA + secondCsn + kSeparator);
    second->setAlmCorrId(pairId);
  }
}

long CProcessAlmCorrId::processAlmCorrIdMerger(AlmList& alarms) {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
  // Scratch kept across the batch's alarms, so that an alarm of a group
  // allocates only its new ID and the index's entries.
  std::vector<long> listed;           // the CSNs the alarm's ID names, in order
  std::vector<long> fresh;            // listed CSNs the index has not seen
  std::vector<long> representatives;  // of the known groups touched, ascending, once each
  std::string groups;                 // fragments of the known groups the alarm touches
  for (AlmHandle& alarm : alarms) {
    if (!alarm) continue;
    const long csn = alarm->getLogId();
    // Read until the alarm's new ID is set, below.
    const std::string& corrId = alarm->getAlmCorrId();

    // No ID yet: the alarm stands alone, named by its own CSN.
    if (corrId.empty()) {
      alarm->setAlmCorrId(ownId(csn));
      continue;
    }

    listed.clear();
    String2LongVector(corrId, kSeparator, listed);

    // An ID naming only the alarm itself: it becomes (or stays) a representative.
    if (listed.size() == 1 && listed.front() == csn) {
      if (m_mapCsnCorrId.find(csn) == m_mapCsnCorrId.end())
        m_mapCsnCorrId.emplace(csn, kSeparator + csnText(csn));
      continue;
    }

    FM_TRACE(3, 16, "GID@csn(%ld):corrid(%s)", csn, corrId.c_str());

    groups.clear();
    fresh.clear();
    for (long listedCsn : listed) {
      auto known = m_mapCsnCorrId.find(listedCsn);
      if (known != m_mapCsnCorrId.end()) {
        groups += known->second;
      } else {
        fresh.push_back(listedCsn);
      }
    }

    std::string newId;
    if (groups.empty()) {
      // A group not seen before: this alarm is its representative.
      groups = kSeparator + csnText(csn);
      newId = groups + kSeparator;
    } else {
      representatives.clear();
      String2LongVector(groups, kSeparator, representatives);
      std::sort(representatives.begin(), representatives.end());
      representatives.erase(std::unique(representatives.begin(), representatives.end()),
                            representatives.end());
      groups.clear();
      std::size_t written = 0;
      auto rep = representatives.begin();
      for (; rep != representatives.end() && written < kMaxRepresentativesInId; ++rep, ++written) {
        groups += kSeparator;
        groups += csnText(*rep);
      }
      newId = groups + kSeparator;
      m_mapStoreCorrId.insert({csn, newId});
      for (; rep != representatives.end(); ++rep) {
        groups += kSeparator;
        groups += csnText(*rep);
      }
    }
    alarm->setAlmCorrId(std::move(newId));

    for (long freshCsn : fresh) m_mapCsnCorrId.try_emplace(freshCsn, groups);
  }
  // The queue is not bounded here: while stores succeed each one empties it,
  // however many merges came between. Only what waits on a failed store is
  // bounded (requeue).
  return ResultCode::kSuccess;
}

void CProcessAlmCorrId::boundStoreQueue(const char* operation) {
  if (m_lMaxRecordNum <= 0) return;  // no limit configured that could hold anything
  const std::size_t limit = static_cast<std::size_t>(m_lMaxRecordNum);
  if (m_mapStoreCorrId.size() <= limit) return;
  const std::size_t excess = m_mapStoreCorrId.size() - limit;
  // Oldest first: after a wrap of the CSN counter the CSNs above the newest
  // one issued are the older ones; then, as without a wrap, from the lowest.
  auto oldest = m_mapStoreCorrId.begin();
  long newestCsn = 0;
  if (FMIdMgr::instance()->getMaxID(FMIdMgr::kCsnIdType, newestCsn) == ResultCode::kSuccess) {
    oldest = m_mapStoreCorrId.upper_bound(newestCsn);
  }
  for (std::size_t removed = 0; removed < excess; ++removed) {
    if (oldest == m_mapStoreCorrId.end()) oldest = m_mapStoreCorrId.begin();
    oldest = m_mapStoreCorrId.erase(oldest);
  }
  m_lGivenUpNum += static_cast<long>(excess);
  FM_TRACE(5, 16, "CProcessAlmCorrId::%s, store queue over the record limit(%ld), %ld oldest IDs given up",
           operation, m_lMaxRecordNum, static_cast<long>(excess));
}

long CProcessAlmCorrId::givenUpCount() const {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
  return m_lGivenUpNum;
}

long CProcessAlmCorrId::refusedCount() const {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
  return m_lRefusedNum;
}

std::map<long, std::string> CProcessAlmCorrId::queued() const {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
  return m_mapStoreCorrId;
}

std::size_t CProcessAlmCorrId::queuedCount() const {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
  return m_mapStoreCorrId.size();
}

std::map<long, std::string> CProcessAlmCorrId::indexed() const {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrIdLock);
  return {m_mapCsnCorrId.begin(), m_mapCsnCorrId.end()};
}

}  // namespace Korvufm
