// Collecting the records handed back.
#include "live/ResultCollector.h"

#include "fm/product_alarm_process_impl.h"
#include "host/CorrelateBuff.h"

using namespace Korvufm;

namespace fmlive {

bool collectRecords(AlmList& records, std::string& error) {
  AlmList handed;
  CCorrelateBuff::drainOut(handed);
  if (handed.empty()) return true;
  AlmList withIds = handed;  // the entry may change the list it is given; the records are shared
  if (ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kCorrIds, withIds) != 0) {
    error = "the correlation IDs of " + std::to_string(handed.size()) + " records could not be merged";
    records.splice(records.end(), handed);
    return false;
  }
  records.splice(records.end(), handed);
  return true;
}

}  // namespace fmlive
