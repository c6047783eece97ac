// The slot order of the correlation-ID processor's virtual functions. An FM
// server built against the header calls them by slot, so each one must stay
// where the interface lists it: a recording subclass is called slot by slot
// through its vtable (GCC/Itanium C++ ABI on x86-64: the object's first word
// points at slot 0, and the virtual destructor takes slots 0 and 1, complete
// and deleting).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fm/process_alarm_corr_id.h"
#include "host/AlmRecord.h"

using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CProcessAlmCorrId;

namespace {

class RecordingCorrId : public CProcessAlmCorrId {
 public:
  explicit RecordingCorrId(std::string& called) : called_(called) {}
  ~RecordingCorrId() override { called_ = "~CProcessAlmCorrId"; }
  void processCorrId(AlmHandle, AlmHandle) override { called_ = "processCorrId"; }
  long processAlmCorrIdMerger(AlmList&) override { return record("processAlmCorrIdMerger"); }
  long deleteCorrIdFromDBAndMem() override { return record("deleteCorrIdFromDBAndMem"); }
  long storeCorrIdIntoDB() override { return record("storeCorrIdIntoDB"); }
  void setDeleteCsn(std::set<long>&) override { called_ = "setDeleteCsn"; }
  void delUnloadCorrIdFromDBAndMemByTmp() override { called_ = "delUnloadCorrIdFromDBAndMemByTmp"; }

 private:
  long record(const char* name) {
    called_ = name;
    return 0;
  }
  std::string& called_;
};

// The function in slot `index` of the object's vtable, as a plain function
// taking the object first.
template <typename Function>
Function slot(CProcessAlmCorrId* object, int index) {
  void** vtable = *reinterpret_cast<void***>(object);
  return reinterpret_cast<Function>(vtable[index]);
}

}  // namespace

TEST(CorrIdSlotOrder, EveryVirtualSitsInItsListedSlot) {
#if !defined(__x86_64__) || !defined(__GXX_ABI_VERSION)
  GTEST_SKIP() << "slots are read on the Itanium C++ ABI of x86-64";
#endif
  std::string called;
  RecordingCorrId recording(called);
  CProcessAlmCorrId* object = &recording;
  AlmList alarms;
  std::set<long> csns;
  struct Case {
    int slot;
    const char* name;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {2, "processCorrId",
       [&] {
         slot<void (*)(CProcessAlmCorrId*, AlmHandle, AlmHandle)>(object, 2)(object, AlmHandle(),
                                                                             AlmHandle());
       }},
      {3, "processAlmCorrIdMerger",
       [&] { slot<long (*)(CProcessAlmCorrId*, AlmList&)>(object, 3)(object, alarms); }},
      {4, "deleteCorrIdFromDBAndMem", [&] { slot<long (*)(CProcessAlmCorrId*)>(object, 4)(object); }},
      {5, "storeCorrIdIntoDB", [&] { slot<long (*)(CProcessAlmCorrId*)>(object, 5)(object); }},
      {6, "setDeleteCsn",
       [&] { slot<void (*)(CProcessAlmCorrId*, std::set<long>&)>(object, 6)(object, csns); }},
      {7, "delUnloadCorrIdFromDBAndMemByTmp", [&] { slot<void (*)(CProcessAlmCorrId*)>(object, 7)(object); }},
  };
  for (const Case& c : cases) {
    called.clear();
    c.call();
    EXPECT_EQ(called, c.name) << "slot " << c.slot;
  }

  // The destructor leads: slot 1, the deleting destructor, destroys and frees.
  CProcessAlmCorrId* heap = new RecordingCorrId(called);
  called.clear();
  slot<void (*)(CProcessAlmCorrId*)>(heap, 1)(heap);
  EXPECT_EQ(called, "~CProcessAlmCorrId");
}
