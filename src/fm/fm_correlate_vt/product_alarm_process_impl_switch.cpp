// The function switch table of the product entry: one switch per function
// type, free while undetermined and fixed once set. m_AlarmFlagMutex guards
// the table; traces are written after it is released.
#include <ace/Guard_T.h>

#include "fm/product_alarm_process_impl.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace Korvufm {

// Holds one on/off decision per function type, shared by the whole process through a static map.
// ProductAlarmProcessImpl::initialize turns on the two alarm types, handleAlarm asks before
// calling the product library, and handleForFM answers queries from the same table. A type without
// an entry counts as undetermined, which reads as not on.
std::map<unsigned int, unsigned int> ProductAlarmProcessImpl::m_mapAlmHandleFlag;
ACE_RW_Thread_Mutex ProductAlarmProcessImpl::m_AlarmFlagMutex;

// The first definite value wins. Once a type is on, a later call for it returns -1 and changes
// nothing, even when it passes the same value again. Storing kFlagUndetermined leaves the type
// open for a later call.
long ProductAlarmProcessImpl::setAlmHandleFlag(unsigned int iFuncType, unsigned int iFlag) {
  bool accepted = false;
  {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_AlarmFlagMutex);
    auto found = m_mapAlmHandleFlag.find(iFuncType);
    if (found == m_mapAlmHandleFlag.end()) {
      m_mapAlmHandleFlag.insert({iFuncType, iFlag});
      accepted = true;
    } else if (found->second == kFlagUndetermined) {
      found->second = iFlag;
      accepted = true;
    }
  }
  if (!accepted) {
    FM_TRACE(5, 16, "ProductAlarmProcessImpl::setAlmHandleFlag: iFuncType=[%d] iFlag=[%d]value is invalid.",
             static_cast<int>(iFuncType), static_cast<int>(iFlag));
    return -1;
  }
  FM_TRACE(3, 16, "ProductAlarmProcessImpl::setAlmHandleFlag: iFuncType=[%d] iFlag=[%d].",
           static_cast<int>(iFuncType), static_cast<int>(iFlag));
  return ResultCode::kSuccess;
}

bool ProductAlarmProcessImpl::getAlmHandleFlag(unsigned int iFuncType, bool) {
  return getAlmHandleFlagInternal(iFuncType) == static_cast<int>(kFlagOn);
}

int ProductAlarmProcessImpl::getAlmHandleFlagInternal(unsigned int iFuncType) {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_AlarmFlagMutex);
  auto found = m_mapAlmHandleFlag.find(iFuncType);
  // Uses the iterator rather than operator[], so asking about an unknown type adds no entry.
  return static_cast<int>(found == m_mapAlmHandleFlag.end() ? kFlagUndetermined : found->second);
}

void ProductAlarmProcessImpl::resetForTests() {
  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_AlarmFlagMutex);
  m_mapAlmHandleFlag.clear();
}

}  // namespace Korvufm
