// Reaches the correlation-ID processor's queue, index and private steps.
#pragma once

#include <ace/Guard_T.h>

#include "fm/process_alarm_corr_id.h"

namespace Korvufm {

// Lets tests put entries straight into the processor's store queue and index, each under its write
// lock and replacing an entry of the same CSN, and call DeleteCsnIntoDB, entered without that
// lock.
struct CorrIdStoreAccess {
  static void queue(CProcessAlmCorrId& p, long csn, const std::string& id) {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(p.m_rwCorrIdLock);
    p.m_mapStoreCorrId[csn] = id;
  }
  static void index(CProcessAlmCorrId& p, long csn, const std::string& groups) {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(p.m_rwCorrIdLock);
    p.m_mapCsnCorrId[csn] = groups;
  }
  static long deleteCsns(CProcessAlmCorrId& p, const std::set<long>& csns) { return p.DeleteCsnIntoDB(csns); }
};

}  // namespace Korvufm
