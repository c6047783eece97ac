// The product's alarm-processing entry: the FM server hands it alarm lists by
// function type, the product library works on them first, and the dispatcher
// spreads them over the engines (type 1) or gives them correlation IDs and
// adds them to the current alarms (type 2). The function switch table stands
// apart so that the correlation-ID processor can read it without the entry.
//
// Threads: handleAlarm may be called from any number of alarm threads at
// once, for either type; the merger takes each engine's period lock and
// input-queue mutex in turn, the ID merge the processor's lock. A product
// library (ProductAlarmProcess.h) must be as thread-safe as that.
// Result codes (kSuccess, kFailed, ...) are those of ResultCode, function
// types those of FuncType, both in host/ResultCode.h.
#pragma once

#include <ace/RW_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <map>

#include "host/AlmRecord.h"
#include "host/CurAlmMgr.h"
#include "host/ProductAlarmProcess.h"

namespace Korvufm {

// Acknowledges at once the alarms the automatic-acknowledgement settings name.
class AutoAckCondition : public AlarmFilter {
 public:
  bool isMatch(const AlmRecord_t& record) const override;
};

class ProductAlarmProcessImpl {
 public:
  virtual ~ProductAlarmProcessImpl() = default;

  // The singleton, created and initialised on first use; null if creation
  // fails. Initialisation switches function types 1 and 2 on, reads the
  // settings' engine_count (bounded to 1..5) and hooks up the product library
  // if g_productLibManager has one. Create the engines and place the rules
  // first. Any thread; never destroyed.
  static ProductAlarmProcessImpl* Instance();

  // The FM server's entry; returns 1 for an empty list, else the product
  // library's result or the dispatcher's.
  //
  // FuncType::kAlarms (1), arriving alarms: the merger offers the list to
  // engines 0, 1, ... in turn (ClassifyAlarms); the alarms an engine keeps are
  // moved out of `almPtrList` into its correlation buffer's input queue, and
  // those none keeps are handed back at once (CCorrelateBuff::AddOutRecords)
  // and stay in the list. Returns 0. The records then belong to the engines
  // until handed back: do not change them meanwhile.
  //
  // FuncType::kCorrIds (2), records handed back: gives each record its final
  // correlation ID ("&csn&" for one that stands alone, the group's
  // representatives for one a rule linked; empty until this runs), queues
  // changed IDs for the table (storeCorrIdIntoDB) and adds the records to the
  // current-alarm store. Returns CurAlmMgr::addRecords's result: 0, or
  // kFailed. Without a product library the list is unchanged apart from the
  // IDs.
  long handleAlarm(unsigned int iType, AlmList& almPtrList);
  // The dispatcher, also the product library's callback. pArgs is an AlmList*
  // for types 1 and 2, an unsigned int* function type for 100; -1 for a null
  // argument or any other type.
  static long handleForFM(unsigned int iType, void* pArgs);

  // Switch values; a function type not in the table reads as undetermined.
  static constexpr unsigned int kFlagOff = 0;
  static constexpr unsigned int kFlagOn = 1;
  static constexpr unsigned int kFlagUndetermined = 2;

  // Sets the switch of a function type while it is undetermined: kSuccess; once
  // it holds any other value it stays fixed and the call returns -1. Instance()
  // switches 1 and 2 on, so a server that wants type 2 off (no correlation
  // IDs) sets it before the first Instance().
  static long setAlmHandleFlag(unsigned int iFuncType, unsigned int iFlag);
  // True exactly when the switch is on; the second argument is reserved.
  static bool getAlmHandleFlag(unsigned int iFuncType, bool);
  // The stored value, or 2 for a function type never set.
  static int getAlmHandleFlagInternal(unsigned int iFuncType);

  // Steering for tests: empties the table, as at load time.
  static void resetForTests();
  // Steering for tests: forgets the singleton, its product library and engine
  // count, so that the next Instance() initialises anew. No call may be running.
  static void resetInstanceForTests();

 private:
  ProductAlarmProcessImpl() = default;
  void initialize();
  // Offers the alarms to the engines in turn; what none keeps goes out (and stays in the list).
  static long handleAlarmMergerCallBack(AlmList& almPtrList);
  // Merges correlation IDs and adds the alarms to the current-alarm store.
  static long handleAlarmGIDCallBack(AlmList& almPtrList);

  static std::atomic<ProductAlarmProcessImpl*> m_pinstance;  // published with release
  static ACE_Thread_Mutex m_instMutex;                       // serialises creation
  // Written only during initialisation, before publication; read without a lock.
  static ProductAlarmProcess* m_pProductLib;
  static long m_iCorEngineNum;  // 1 to 5, bounded as the rule engine manager bounds it

  static std::map<unsigned int, unsigned int> m_mapAlmHandleFlag;
  static ACE_RW_Thread_Mutex m_AlarmFlagMutex;  // guards m_mapAlmHandleFlag; taken exclusively only
};

}  // namespace Korvufm
