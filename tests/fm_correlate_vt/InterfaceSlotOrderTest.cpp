// The FM server and the product and plug-in libraries are built apart from
// this library and call the interfaces' virtual functions by slot, so each
// interface keeps its slots in its listed order. Each test calls slot k of a
// recording subclass's vtable and checks which override ran.
//
// Itanium C++ ABI (GCC and Clang on x86-64 Linux): an object starts with a
// pointer to its vtable's first function slot; a virtual destructor takes two
// slots (complete-object, then deleting); each further virtual function takes
// the next slot, in declaration order.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "fm/correlate_engine.h"
#include "fm/operation_correlation.h"
#include "host/ProductAlarmProcess.h"

namespace {

using Korvufm::AlarmInfo_t;
using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CorrelateRule_t;
using ResultMap = std::map<long, std::list<long>>;

#if defined(__GXX_ABI_VERSION)
constexpr bool kItaniumAbi = true;
#else
constexpr bool kItaniumAbi = false;
#endif

// Calls slot `slot` of `object`'s vtable as a function of the member
// function's signature, with value-initialised arguments.
template <class R, class C, class... A>
void callSlot(C* object, std::size_t slot, R (C::*)(A...)) {
  using Fn = R (*)(C*, A...);
  void* const* vtable = *reinterpret_cast<void* const* const*>(object);
  const Fn fn = reinterpret_cast<Fn>(vtable[slot]);
  std::tuple<std::remove_cv_t<std::remove_reference_t<A>>...> args{};
  std::apply([&](auto&... a) { fn(object, a...); }, args);
}

// Calls the deleting destructor through its slot.
template <class T>
void deleteThroughSlot(T* object) {
  using Fn = void (*)(T*);
  void* const* vtable = *reinterpret_cast<void* const* const*>(object);
  reinterpret_cast<Fn>(vtable[1])(object);
}

struct Recorder {
  std::string last;
  bool destroyed = false;
  int mark(const char* name) {
    last = name;
    return 0;
  }
};

class RecordingEngine : public Korvufm::CCorrelateEngine {
 public:
  explicit RecordingEngine(Recorder& r) : r_(r) {}
  ~RecordingEngine() override { r_.destroyed = true; }
  void NextTime(long) override { r_.mark("NextTime"); }
  void AssertObj(const AlmHandle&) override { r_.mark("AssertObj"); }
  void FireAllRules() override { r_.mark("FireAllRules"); }
  void processAlarms(const AlmList&) override { r_.mark("processAlarms"); }
  int GetObjectCount() override { return r_.mark("GetObjectCount"); }
  long LoadRules(const std::list<CorrelateRule_t>&, ResultMap&) override { return r_.mark("LoadRules"); }
  long UnloadRules(const std::list<CorrelateRule_t>&, ResultMap&) override { return r_.mark("UnloadRules"); }
  long LoadRule(const CorrelateRule_t&) override { return r_.mark("LoadRule"); }
  long UnloadRule(const CorrelateRule_t&) override { return r_.mark("UnloadRule"); }
  void ClassifyAlarms(AlmList&, AlmList&) override { r_.mark("ClassifyAlarms"); }
  Korvufm::OperationCorrelation* GetCorrDllHandle() override {
    r_.mark("GetCorrDllHandle");
    return nullptr;
  }
  void addRulePeriod(const AlarmInfo_t&, long) override { r_.mark("addRulePeriod"); }
  void addRulePeriodMap(std::multimap<AlarmInfo_t, long>&) override { r_.mark("addRulePeriodMap"); }
  void delRulePeriod(const AlarmInfo_t&, long) override { r_.mark("delRulePeriod"); }
  void delRulePeriodMap(std::multimap<AlarmInfo_t, long>&) override { r_.mark("delRulePeriodMap"); }
  int registerRule(const std::string&, VTEnumRuleType) override { return r_.mark("registerRule"); }
  int unregisterRule(const std::string&) override { return r_.mark("unregisterRule"); }
  int unregisterAllRule() override { return r_.mark("unregisterAllRule"); }
  bool isExistAlmInfo(const AlarmInfo_t&, long&) override { return r_.mark("isExistAlmInfo"); }
  long xmlRuleToVtRule(std::list<CorrelateRule_t>&, ResultMap&) override {
    return r_.mark("xmlRuleToVtRule");
  }
  // Public here only so that the test can name it; private in the interface.
  int InitEngine() override { return r_.mark("InitEngine"); }
  long getEngineID() override { return r_.mark("getEngineID"); }
  void setEngineID(long) override { r_.mark("setEngineID"); }

 private:
  Recorder& r_;
};

class RecordingPlugin : public Korvufm::OperationCorrelation {
 public:
  explicit RecordingPlugin(Recorder& r) : r_(r) {}
  ~RecordingPlugin() override { r_.destroyed = true; }
  int Init(std::string&) override { return r_.mark("Init"); }
  int Release() override { return r_.mark("Release"); }
  int QueryPhyVBInfo(const std::string&, unsigned int&, long&) override { return r_.mark("QueryPhyVBInfo"); }
  bool CheckOperationCorrelation(Korvufm::OperCorrInfo_t&, Korvufm::OperCorrInfo_t&, long) override {
    return r_.mark("CheckOperationCorrelation");
  }

 private:
  Recorder& r_;
};

class RecordingProduct : public Korvufm::ProductAlarmProcess {
 public:
  explicit RecordingProduct(Recorder& r) : r_(r) {}
  ~RecordingProduct() override { r_.destroyed = true; }
  long handleAlarm(unsigned int, AlmList&) override { return r_.mark("handleAlarm"); }
  int setCallBack(Korvufm::ProductCallBack) override { return r_.mark("setCallBack"); }

 private:
  Recorder& r_;
};

// Slot k, what its call must record, and how to call it.
template <class T>
struct Slot {
  std::size_t index;
  const char* name;
  void (*call)(T*, std::size_t);
};

// Calls every slot of the list and checks the override that ran, then the
// destructor's place in front of them.
template <class T>
void expectSlots(const std::vector<Slot<T>>& slots) {
  Recorder r;
  T* object = new T(r);
  for (const Slot<T>& s : slots) {
    r.last.clear();
    s.call(object, s.index);
    EXPECT_EQ(r.last, s.name) << "slot " << s.index;
  }
  deleteThroughSlot(object);
  EXPECT_TRUE(r.destroyed) << "slot 1 is not the deleting destructor";
}

#define FMC_SLOT(T, k, member)                                                \
  Slot<T> {                                                                   \
    k, #member, [](T* o, std::size_t slot) { callSlot(o, slot, &T::member); } \
  }

}  // namespace

TEST(InterfaceSlotOrder, CorrelateEngine) {
  if (!kItaniumAbi) GTEST_SKIP() << "slot numbers follow the Itanium C++ ABI";
  using E = RecordingEngine;
  expectSlots<E>({FMC_SLOT(E, 2, NextTime),          FMC_SLOT(E, 3, AssertObj),
                  FMC_SLOT(E, 4, FireAllRules),      FMC_SLOT(E, 5, processAlarms),
                  FMC_SLOT(E, 6, GetObjectCount),    FMC_SLOT(E, 7, LoadRules),
                  FMC_SLOT(E, 8, UnloadRules),       FMC_SLOT(E, 9, LoadRule),
                  FMC_SLOT(E, 10, UnloadRule),       FMC_SLOT(E, 11, ClassifyAlarms),
                  FMC_SLOT(E, 12, GetCorrDllHandle), FMC_SLOT(E, 13, addRulePeriod),
                  FMC_SLOT(E, 14, addRulePeriodMap), FMC_SLOT(E, 15, delRulePeriod),
                  FMC_SLOT(E, 16, delRulePeriodMap), FMC_SLOT(E, 17, registerRule),
                  FMC_SLOT(E, 18, unregisterRule),   FMC_SLOT(E, 19, unregisterAllRule),
                  FMC_SLOT(E, 20, isExistAlmInfo),   FMC_SLOT(E, 21, xmlRuleToVtRule),
                  FMC_SLOT(E, 22, InitEngine),       FMC_SLOT(E, 23, getEngineID),
                  FMC_SLOT(E, 24, setEngineID)});
}

TEST(InterfaceSlotOrder, OperationCorrelation) {
  if (!kItaniumAbi) GTEST_SKIP() << "slot numbers follow the Itanium C++ ABI";
  using P = RecordingPlugin;
  // The destructor is the operation the engines never call.
  expectSlots<P>({FMC_SLOT(P, 2, Init), FMC_SLOT(P, 3, Release), FMC_SLOT(P, 4, QueryPhyVBInfo),
                  FMC_SLOT(P, 5, CheckOperationCorrelation)});
}

TEST(InterfaceSlotOrder, ProductAlarmProcess) {
  if (!kItaniumAbi) GTEST_SKIP() << "slot numbers follow the Itanium C++ ABI";
  using P = RecordingProduct;
  expectSlots<P>({FMC_SLOT(P, 2, handleAlarm), FMC_SLOT(P, 3, setCallBack)});
}
