// The correlation actions of a fact: MaskAlm's limit of three roots and its
// refusals, BrotherAlm's types, RaiseLevel at the most severe level, and the
// plug-in question.
#include <memory>

#include "EngineFixture.h"
#include "fm/correlate_object_vt.h"
#include "fm/product_alarm_process_impl.h"
#include "host/ResultCode.h"

namespace FuncType = Korvufm::FuncType;

using Korvufm::AlmHandle;
using Korvufm::CCorrelateObjectVt;

namespace {

// Makes a fresh alarm record holding only what these tests vary: its CSN, its kind and the root
// ids it already names.
AlmHandle record(long csn, std::int8_t kind = Korvufm::ALM_KIND_FAULT, const std::string& rootId = "") {
  AlmHandle a = Korvufm::makeAlarm();
  a->lCsn = static_cast<std::int32_t>(csn);
  a->cRecordType = kind;
  a->setRootId(rootId);
  return a;
}

// The fact gets no plug-in here, so a test that needs one sets pOperCorr later or constructs the
// object itself.
std::unique_ptr<CCorrelateObjectVt> fact(long csn, std::int8_t kind = Korvufm::ALM_KIND_FAULT,
                                         const std::string& rootId = "") {
  return std::make_unique<CCorrelateObjectVt>(record(csn, kind, rootId), nullptr, 0);
}

// Answers from its table and remembers what it was shown.
class RecordingPlugin : public Korvufm::OperationCorrelation {
 public:
  int Init(std::string&) override { return 0; }
  int Release() override { return 0; }
  int QueryPhyVBInfo(const std::string&, unsigned int&, long&) override { return 0; }
  bool CheckOperationCorrelation(Korvufm::OperCorrInfo_t& self, Korvufm::OperCorrInfo_t& other,
                                 long arg) override {
    seenSelf = self;
    seenOther = other;
    seenArg = arg;
    // The answer hangs on the argument alone, so calling with 7 and then 8 shows that both the
    // argument and the result pass through unchanged.
    return arg == 7;
  }
  Korvufm::OperCorrInfo_t seenSelf, seenOther;
  // Starts at a value no test passes, so an untouched field can be told from a recorded one.
  long seenArg = -1;
};

}  // namespace

class Actions : public fmtest::EngineFixture {};

TEST_F(Actions, MaskAlmKeepsAChildUnderAtMostThreeRoots) {
  struct Case {
    const char* name;
    const char* oldRootId;
    std::vector<long> roots;  // masking in turn
    std::vector<bool> results;
    // Holds only the roots added by this run, not those named in oldRootId. With "4,8" and roots 6
    // and 7, root 6 makes three, 7 is refused, and the set is {6}.
    std::set<long> masks;
    const char* trace;  // or null
  };
  const Case cases[] = {
      {"fills up to three", "4,8", {6, 7}, {true, false}, {6}, nullptr},
      {"a root it already names", "4,8", {8}, {false}, {}, "MaskAlm,Csn(8) Repeat in set2str:4,8"},
      {"already three", "1,2,3", {9}, {false}, {}, "MaskAlm,over (3),set2str:1,2,3"},
      {"three fresh roots, not a fourth", "", {1, 2, 3, 4}, {true, true, true, false}, {1, 2, 3}, nullptr},
      {"the same root twice", "", {5, 5}, {true, true}, {5}, nullptr},
  };
  for (const Case& c : cases) {
    // Captured traces outlive a pass, so without this a refusal traced by an earlier case could
    // satisfy or spoil the checks below.
    Korvufm::TraceClient::Instance()->clearCapture();
    auto child = fact(100, Korvufm::ALM_KIND_FAULT, c.oldRootId);
    for (std::size_t k = 0; k < c.roots.size(); ++k) {
      // A new root object per attempt lets cIsRoot show the outcome of that attempt alone. In the
      // "5, 5" case two objects share one CSN: both calls succeed, yet the set holds 5 once.
      auto root = fact(c.roots[k]);
      EXPECT_EQ(root->MaskAlm(*child), c.results[k]) << c.name << " root " << c.roots[k];
      EXPECT_EQ(root->cIsRoot, c.results[k] ? 1 : 0) << c.name;
      if (c.results[k]) {
        EXPECT_TRUE(root->ptrAlarm->isCorrelative()) << c.name;
        EXPECT_TRUE(child->ptrAlarm->isCorrelative()) << c.name;
      }
    }
    EXPECT_EQ(child->setMaskCsn, c.masks) << c.name;
    // One accepted root is enough to set Tag to 1; a child refused by all its roots keeps 0.
    EXPECT_EQ(child->Tag, c.masks.empty() ? 0 : 1) << c.name;
    if (c.trace) {
      EXPECT_TRUE(traced(c.trace)) << c.name;
    } else {
      // Refusing a fourth root after fresh ones were added in the same run is silent, unlike the
      // two refusals decided by the old root ids.
      EXPECT_FALSE(traced("MaskAlm,")) << c.name;
    }
  }
}

TEST_F(Actions, AClearRecordIsNeverMasked) {
  auto child = fact(100, Korvufm::ALM_KIND_CLEAR);
  auto root = fact(1);
  EXPECT_FALSE(root->MaskAlm(*child));
  EXPECT_EQ(root->cIsRoot, 0);
  EXPECT_TRUE(child->setMaskCsn.empty());
}

TEST_F(Actions, BrotherAlmDiscardsOneOrBothOrPairsThem) {
  // The paired cases expect a correlation id on both alarms, so id handling is switched on first.
  Korvufm::ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kCorrIds, 1);
  struct Case {
    long type;
    char thisTag, otherTag;
    bool paired;
  };
  // Type 1 tags this alarm with 2, type 2 the other, type 3 both. Type 0 pairs them, and so does
  // 9, which stands for a type outside the list.
  const Case cases[] = {
      {1, 2, 0, false}, {2, 0, 2, false}, {3, 2, 2, false}, {0, 0, 0, true}, {9, 0, 0, true}};
  for (const Case& c : cases) {
    auto a = fact(1), b = fact(2);
    EXPECT_TRUE(a->BrotherAlm(*b, c.type));
    EXPECT_EQ(a->Tag, c.thisTag) << c.type;
    EXPECT_EQ(b->Tag, c.otherTag) << c.type;
    EXPECT_EQ(!a->ptrAlarm->getAlmCorrId().empty(), c.paired) << c.type;
    EXPECT_EQ(!b->ptrAlarm->getAlmCorrId().empty(), c.paired) << c.type;
  }
}

TEST_F(Actions, RaiseLevelStopsAtTheMostSevereLevel) {
  auto a = fact(1);
  a->AlmLevel = 3;
  EXPECT_TRUE(a->RaiseLevel());
  EXPECT_EQ(a->AlmLevel, 2);
  EXPECT_TRUE(a->RaiseLevel());
  EXPECT_EQ(a->AlmLevel, 1);
  // Lower numbers are more severe. At 1 the call still reports success but leaves the level alone,
  // so true does not mean that the level changed.
  EXPECT_TRUE(a->RaiseLevel());
  EXPECT_EQ(a->AlmLevel, 1);
}

TEST_F(Actions, IsOperationCorrelationAsksThePluginWithBothAlarms) {
  auto a = fact(1), b = fact(2);
  EXPECT_FALSE(a->IsOperationCorrelation(*b, 7));  // no plug-in
  RecordingPlugin plugin;
  a->pOperCorr = &plugin;
  a->GroupID = 4;
  a->AlmId = 40;
  a->FDN = "NE=1,SH=2";
  a->strExtendInfo = "shelf=2, slot=5";
  b->FDN = "NE=1,SH=3";
  EXPECT_TRUE(a->IsOperationCorrelation(*b, 7));
  // This second call overwrites what the plug-in recorded, which is why the argument checked next
  // is 8.
  EXPECT_FALSE(a->IsOperationCorrelation(*b, 8));
  EXPECT_EQ(plugin.seenArg, 8);
  EXPECT_EQ(plugin.seenSelf.lGroupID, 4);
  EXPECT_EQ(plugin.seenSelf.lAlmId, 40);
  EXPECT_EQ(plugin.seenSelf.strFDN, "NE=1,SH=2");
  // The logical values are the texts after each "=", so "shelf=2, slot=5" yields "2" and "5" with
  // the names and the blank dropped.
  EXPECT_EQ(plugin.seenSelf.vecLogicalVB, (std::vector<std::string>{"2", "5"}));
  EXPECT_EQ(plugin.seenOther.strFDN, "NE=1,SH=3");
  EXPECT_TRUE(plugin.seenOther.vecLogicalVB.empty());  // no "=" in its texts: passed all the same
}

TEST_F(Actions, IsOperationCorrelationWithTheSamplePlugin) {
  // The library has to be registered before the engine is asked for its handle; a null handle ends
  // the test before any fact is built on it.
  addPlugin(FMC_SAMPLE_PLUGIN, "libsample.so");
  Korvufm::OperationCorrelation* sample = Korvufm::CCorrelateEngine::Instance(0)->GetCorrDllHandle();
  ASSERT_NE(sample, nullptr);
  auto a = std::make_unique<CCorrelateObjectVt>(record(1), sample, 0);
  auto b = std::make_unique<CCorrelateObjectVt>(record(2), sample, 0);
  a->FDN = "NE=7,SH=1,SL=2";
  b->FDN = "NE=7,SH=3,SL=2";
  EXPECT_TRUE(a->IsOperationCorrelation(*b, 1));   // same NE
  EXPECT_FALSE(a->IsOperationCorrelation(*b, 2));  // not the same shelf
}
