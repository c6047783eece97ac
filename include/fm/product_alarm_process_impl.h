// The product's alarm-processing entry. For now it holds only the function
// switch table (three static operations and the two static members behind
// them); the entry itself (Instance, handleAlarm, handleForFM and their
// callbacks) is added to this class later. The table stands alone so that the
// correlation-ID processor can read the switch of function type 2 first.
#pragma once

#include <ace/RW_Thread_Mutex.h>

#include <map>

namespace Korvufm {

class ProductAlarmProcessImpl {
 public:
  // Switch values; a function type not in the table reads as undetermined.
  static constexpr unsigned int kFlagOff = 0;
  static constexpr unsigned int kFlagOn = 1;
  static constexpr unsigned int kFlagUndetermined = 2;

  // Sets the switch of a function type while it is undetermined: 33000; once
  // it holds any other value it stays fixed and the call returns -1.
  static long setAlmHandleFlag(unsigned int iFuncType, unsigned int iFlag);
  // True exactly when the switch is on; the second argument is reserved.
  static bool getAlmHandleFlag(unsigned int iFuncType, bool);
  // The stored value, or 2 for a function type never set.
  static int getAlmHandleFlagInternal(unsigned int iFuncType);

  // Steering for tests: empties the table, as at load time.
  static void resetForTests();

 private:
  static std::map<unsigned int, unsigned int> m_mapAlmHandleFlag;
  static ACE_RW_Thread_Mutex m_AlarmFlagMutex;  // guards m_mapAlmHandleFlag; taken exclusively only
};

}  // namespace Korvufm
