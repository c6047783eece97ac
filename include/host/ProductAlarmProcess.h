// The outside interface a product's alarm library implements: its hook on
// alarm lists and the registration of the dispatcher it may call back.
// A product library exports a factory named by kProductFactoryName.
#pragma once

#include "host/AlmRecord.h"

namespace Korvufm {

// The dispatcher's signature: a function type and its argument (an alarm list,
// or an unsigned int function type for the switch query).
using ProductCallBack = long (*)(unsigned int iType, void* pArgs);

class ProductAlarmProcess {
 public:
  // In slot order: a product library is built apart and called by slot.
  virtual ~ProductAlarmProcess() = default;
  // Works on the list for a function type and may change it; 0 is success.
  virtual long handleAlarm(unsigned int iType, AlmList& almPtrList) = 0;
  // Keeps the dispatcher for later calls back; 0 is success.
  virtual int setCallBack(ProductCallBack callBack) = 0;
};

}  // namespace Korvufm

// The factory a product library exports; the library keeps ownership.
extern "C" {
typedef Korvufm::ProductAlarmProcess* (*CreateProductAlarmProcessFn)();
}
#define FM_PRODUCT_FACTORY_NAME "createProductAlarmProcess"
