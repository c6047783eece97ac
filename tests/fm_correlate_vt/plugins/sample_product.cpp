// A product alarm library for tests: it takes out of a list the alarms whose
// auxiliary text is "consume", sends those marked "gid" back through the
// dispatcher as function type 2, and can be steered through C functions.
#include <atomic>
#include <mutex>

#include "host/ProductAlarmProcess.h"
#include "host/ResultCode.h"

namespace {

class SampleProduct : public Korvufm::ProductAlarmProcess {
 public:
  long handleAlarm(unsigned int iType, Korvufm::AlmList& almPtrList) override {
    calls.fetch_add(1);
    lastType.store(iType);
    Korvufm::AlmList forIds;
    for (auto it = almPtrList.begin(); it != almPtrList.end();) {
      if ((*it)->strExtra == "consume") {
        it = almPtrList.erase(it);
      } else if ((*it)->strExtra == "gid") {
        forIds.push_back(*it);
        it = almPtrList.erase(it);
      } else {
        ++it;
      }
    }
    Korvufm::ProductCallBack back = callBack.load();
    if (!forIds.empty() && back != nullptr) back(Korvufm::FuncType::kCorrIds, &forIds);
    return result.load();
  }

  int setCallBack(Korvufm::ProductCallBack fn) override {
    if (callBackRefusal.load() != 0) return callBackRefusal.load();
    callBack.store(fn);
    return 0;
  }

  std::atomic<long> calls{0};
  std::atomic<unsigned int> lastType{0};
  std::atomic<long> result{0};
  std::atomic<int> callBackRefusal{0};
  std::atomic<Korvufm::ProductCallBack> callBack{nullptr};
};

SampleProduct& product() {
  static SampleProduct theProduct;
  return theProduct;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) Korvufm::ProductAlarmProcess* createProductAlarmProcess() {
  return &product();
}

// Steering and watching for tests.
__attribute__((visibility("default"))) long sampleProductCalls() { return product().calls.load(); }
__attribute__((visibility("default"))) unsigned int sampleProductLastType() {
  return product().lastType.load();
}
__attribute__((visibility("default"))) void sampleProductSetResult(long r) { product().result.store(r); }
__attribute__((visibility("default"))) void sampleProductRefuseCallBack(int code) {
  product().callBackRefusal.store(code);
}
// Asks the registered dispatcher for a function type's switch; -2 without one.
__attribute__((visibility("default"))) long sampleProductAskSwitch(unsigned int type) {
  Korvufm::ProductCallBack back = product().callBack.load();
  return back ? back(Korvufm::FuncType::kSwitchQuery, &type) : -2;
}
}
