// The product entry: its singleton, the FM server's entry, the dispatcher and
// its two callbacks (the merger over the engines, the correlation-ID merge).
#include "fm/product_alarm_process_impl.h"

#include <ace/Guard_T.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Time_Value.h>

#include <new>

#include "engine_count.h"
#include "fm/correlate_engine.h"
#include "fm/process_alarm_corr_id.h"
#include "host/AutoAckAlarm.h"
#include "host/CorrelateBuff.h"
#include "host/ProductLibManager.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace Korvufm {

// Routes alarm lists between the FM server, an optional product library and the correlation
// engines. handleAlarm gives a list to the library first, if there is one and the type's switch is
// on, and passes whatever is left to handleForFM. The library gets that same static function as
// its callback, so both paths end in one dispatcher, which picks the engine merger, the
// correlation-ID merge or a switch query. Instance() must run first, because initialize sets the
// switches, the engine count and the library pointer that the static functions share.
std::atomic<ProductAlarmProcessImpl*> ProductAlarmProcessImpl::m_pinstance{nullptr};
ACE_Thread_Mutex ProductAlarmProcessImpl::m_instMutex;
ProductAlarmProcess* ProductAlarmProcessImpl::m_pProductLib = nullptr;
long ProductAlarmProcessImpl::m_iCorEngineNum = 1;

bool AutoAckCondition::isMatch(const AlmRecord_t& record) const {
  return XRFMAutoAckAlarm::instance()->needRealTimeAck(record);
}

// Double-checked creation: the acquire load pairs with the release store below, so a caller that
// skips the lock still sees a fully initialized object. Returns nullptr if allocation fails, and
// the next call tries again.
ProductAlarmProcessImpl* ProductAlarmProcessImpl::Instance() {
  ProductAlarmProcessImpl* instance = m_pinstance.load(std::memory_order_acquire);
  if (instance != nullptr) return instance;
  ACE_Guard<ACE_Thread_Mutex> guard(m_instMutex);
  // Another thread may have created the instance while this one waited for the lock; without this
  // second look a second instance would replace the first.
  instance = m_pinstance.load(std::memory_order_acquire);
  if (instance != nullptr) return instance;
  instance = new (std::nothrow) ProductAlarmProcessImpl;
  if (instance == nullptr) {
    FM_TRACE(5, 16, "ProductAlarmProcessImpl::Instance: new m_pinstance fail.");
    return nullptr;
  }
  // Runs before the pointer is published and with m_instMutex held, so nothing called from
  // initialize may depend on Instance().
  instance->initialize();
  m_pinstance.store(instance, std::memory_order_release);
  return instance;
}

void ProductAlarmProcessImpl::resetInstanceForTests() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_instMutex);
  // The exchange unpublishes the pointer before the delete. The switch table is not touched here;
  // resetForTests clears it.
  delete m_pinstance.exchange(nullptr, std::memory_order_acq_rel);
  m_pProductLib = nullptr;
  m_iCorEngineNum = 1;
}

void ProductAlarmProcessImpl::initialize() {
  setAlmHandleFlag(FuncType::kAlarms, kFlagOn);
  setAlmHandleFlag(FuncType::kCorrIds, kFlagOn);
  const long configured = CKorvuSettingOP::instance()->getCorEngineNum();
  // The engine count is settled before the callback is registered below, so a callback that
  // arrives at once already loops over the bounded number of engines.
  m_iCorEngineNum = boundedEngineNum(configured);
  if (m_iCorEngineNum != configured) {
    FM_TRACE(5, 16, "ProductAlarmProcessImpl::initialize, m_iCorEngineNum is invalid:%ld.", configured);
  }
  FM_TRACE(3, 16, "ProductAlarmProcessImpl::initialize, m_iCorEngineNum:%d",
           static_cast<int>(m_iCorEngineNum));
  // Without a manager or a library the entry still works: m_pProductLib stays null and handleAlarm
  // goes straight to handleForFM.
  if (g_productLibManager == nullptr) {
    FM_TRACE(3, 16, "ProductAlarmProcessImpl::initialize, g_productLibManager is NULL.");
    return;
  }
  m_pProductLib = g_productLibManager->getProductLib();
  if (m_pProductLib == nullptr) {
    FM_TRACE(5, 16, "ProductAlarmProcessImpl::initialize, m_pProductLib is NULL.");
    return;
  }
  if (m_pProductLib->setCallBack(handleForFM) != 0) {
    FM_TRACE(5, 16, "ProductAlarmProcessImpl::initialize, setCallBack fail.");
  }
}

// Returns 1 for an empty list, otherwise the result of the last stage that ran. If the library
// returns 5 but leaves 3 alarms, the callback runs on those 3 and its result replaces the 5; if
// the library leaves none, its own result is returned.
long ProductAlarmProcessImpl::handleAlarm(unsigned int iType, AlmList& almPtrList) {
  if (almPtrList.empty()) {
    FM_TRACE(3, 16, "handleAlm:%d fail, almPtrList is empty.", static_cast<int>(iType));
    return 1;
  }
  long result = 1;
  if (m_pProductLib != nullptr && getAlmHandleFlag(iType, false)) {
    // Taken before the call because the library may change the list in place; the trace compares
    // the sizes before and after.
    const int before = static_cast<int>(almPtrList.size());
    const ACE_Time_Value start = ACE_OS::gettimeofday();
    result = m_pProductLib->handleAlarm(iType, almPtrList);
    if (result != 0) {
      FM_TRACE(5, 16, "handleAlm:%d fail, iRet=[%ld].", static_cast<int>(iType), static_cast<long>(result));
    }
    const ACE_Time_Value elapsed = ACE_OS::gettimeofday() - start;
    FM_TRACE(3, 16, "AB@PP %d, bfn:%d, afn:%d, time:%ld", static_cast<int>(iType), before,
             static_cast<int>(almPtrList.size()), static_cast<long>(elapsed.msec()));
  }
  if (!almPtrList.empty()) result = handleForFM(iType, &almPtrList);
  return result;
}

// pArgs is untyped and iType alone decides the cast: the two alarm types need an AlmList, the
// switch query a pointer to the unsigned int function type being asked about. A mismatched pair is
// undefined behaviour.
long ProductAlarmProcessImpl::handleForFM(unsigned int iType, void* pArgs) {
  if (pArgs == nullptr) {
    FM_TRACE(5, 16, "ProductAlarmProcessImpl::handleForFM: pArgs is NULL.");
    return -1;
  }
  switch (iType) {
    case FuncType::kAlarms:
      return handleAlarmMergerCallBack(*static_cast<AlmList*>(pArgs));
    case FuncType::kCorrIds:
      return handleAlarmGIDCallBack(*static_cast<AlmList*>(pArgs));
    case FuncType::kSwitchQuery:
      // Answers 1 only for a switch that is on; off and undetermined both give 0.
      return getAlmHandleFlag(*static_cast<unsigned int*>(pArgs), false) ? 1 : 0;
    default:
      FM_TRACE(5, 16, "ProductAlarmProcessImpl::handleForFM: iType=[%d] is undefine.",
               static_cast<int>(iType));
      return -1;
  }
}

// Offers the list to the engines in ascending ID. What an engine keeps goes into its own buffer,
// and what it hands back is offered to the next. With 10 alarms, if engine 0 keeps 6, engine 1
// sees the other 4. What no engine keeps goes out uncorrelated through AddOutRecords.
long ProductAlarmProcessImpl::handleAlarmMergerCallBack(AlmList& almPtrList) {
  if (!almPtrList.empty()) {
    for (long engineId = 0; engineId < m_iCorEngineNum; ++engineId) {
      AlmList handedBack;
      CCorrelateEngine* engine = CCorrelateEngine::Instance(engineId);
      if (engine == nullptr) continue;  // no engine here: offer everything to the next
      engine->ClassifyAlarms(almPtrList, handedBack);
      if (!almPtrList.empty()) {
        CCorrelateBuff::Instance(engineId)->AddInRecords(almPtrList);
        almPtrList.clear();
      }
      // Relies on almPtrList being empty by now: the swap makes the handed-back alarms the next
      // engine's input and leaves nothing of this engine's share behind.
      almPtrList.swap(handedBack);
      if (almPtrList.empty()) break;
    }
  }
  if (!almPtrList.empty()) {
    FM_TRACE(3, 16, "ProductAlarmProcessImpl::ProductAlarmProcessImpl, AddOutRecords %ld.",
             static_cast<long>(almPtrList.size()));
    CCorrelateBuff::AddOutRecords(almPtrList);
  }
  return 0;
}

// Without a processor the merge is skipped, but the records are still added to the current alarm
// table, whose result is returned.
long ProductAlarmProcessImpl::handleAlarmGIDCallBack(AlmList& almPtrList) {
  CProcessAlmCorrId* processor = CProcessAlmCorrIdMgr::Instance();
  if (processor != nullptr) processor->processAlmCorrIdMerger(almPtrList);
  AutoAckCondition autoAck;
  return CurAlmMgr::instance("tbl_cur_alm")->addRecords(almPtrList, autoAck);
}

}  // namespace Korvufm
