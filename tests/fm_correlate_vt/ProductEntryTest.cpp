// The product entry: initialisation and the product hook, the dispatcher's
// function types, the merger over the engines (as many as the rule engine
// manager places rules in), the correlation-ID callback
// into the current-alarm store, the sample product library calling back, and
// three engines with real rules giving what one engine gives.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "RuleEngineMgrAccess.h"
#include "fm/correlate_engine.h"
#include "fm/process_alarm_corr_id.h"
#include "fm/product_alarm_process_impl.h"
#include "host/AutoAckAlarm.h"
#include "host/CorrelateBuff.h"
#include "host/CorrelateTask.h"
#include "host/CurAlmMgr.h"
#include "host/HostClock.h"
#include "host/ProductLibManager.h"
#include "host/ResultCode.h"
#include "host/Settings.h"

namespace ResultCode = Korvufm::ResultCode;
namespace FuncType = Korvufm::FuncType;

using Korvufm::AlarmInfo_t;
using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CCorrelateBuff;
using Korvufm::CCorrelateEngine;
using Korvufm::CurAlmMgr;
using Korvufm::ProductAlarmProcessImpl;

namespace {

// A product library of the test's own: counts its calls, may eat every alarm.
class RecordingProduct : public Korvufm::ProductAlarmProcess {
 public:
  long handleAlarm(unsigned int, AlmList& almPtrList) override {
    calls.fetch_add(1);
    // The list is the caller's own, so clearing it here is how the product takes alarms away from
    // the steps that follow.
    if (consumeAll) almPtrList.clear();
    return result;
  }
  int setCallBack(Korvufm::ProductCallBack fn) override {
    // The pointer is kept even when callBackResult makes the registration look refused, so a test
    // can examine both independently.
    callBack = fn;
    return callBackResult;
  }
  // The counter is atomic because the concurrency test calls handleAlarm from four threads at
  // once.
  std::atomic<int> calls{0};
  bool consumeAll = false;
  long result = 0;
  int callBackResult = 0;
  Korvufm::ProductCallBack callBack = nullptr;
};

// The manual clock counts in milliseconds, while alarms carry seconds. alarm() divides by 1000,
// and the resulting 1700000000 fits the 32-bit time field, which the millisecond value would not.
constexpr std::int64_t kStart = 1'700'000'000'000;

class ProductEntry : public fmtest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Korvufm::HostClock::instance().useManual(kStart);
    freshState();
    // The product and the global manager pointer must be in place before a test first calls
    // entry(), because initialisation looks them up to register the callback.
    manager_.set(&product_);
    Korvufm::g_productLibManager = &manager_;
  }
  void TearDown() override {
    ProductAlarmProcessImpl::resetInstanceForTests();
    Korvufm::CRuleEngineMgr::Destroy();
    // The manager is a member of the fixture and is destroyed after this function. The global
    // pointer has to be cleared here, or it would point to a dead object when the next test
    // starts.
    Korvufm::g_productLibManager = nullptr;
    EngineFixture::TearDown();
    CCorrelateBuff::resetAll();
    Korvufm::HostClock::instance().useWallClock();
  }

  // As at process start, but for the engines' configuration directory.
  static void freshState() {
    // Tests that loop over several configurations call this at the start of each round, since the
    // entry reads the engine number and the product while it initialises. The fixture's own
    // product_ is not touched, so its counters carry over unless a test resets them.
    ProductAlarmProcessImpl::resetInstanceForTests();
    ProductAlarmProcessImpl::resetForTests();
    Korvufm::CRuleEngineMgr::Destroy();
    CCorrelateEngine::Destroy();
    CCorrelateBuff::resetAll();
    Korvufm::CProcessAlmCorrIdMgr::resetForTests();
    CurAlmMgr::instance("tbl_cur_alm")->reset();
    Korvufm::XRFMAutoAckAlarm::instance()->resetForTests();
    // A three-engine run moves the clock on by 63 seconds. Without going back to the start, the
    // alarms of a second run, which are stamped from kStart, would already be older than their
    // periods of 60 seconds.
    Korvufm::HostClock::instance().useManual(kStart);
  }

  static ProductAlarmProcessImpl* entry(long engines = 1) {
    // The engine number has to be set before Instance(), because the first call initialises the
    // entry with it. Further calls hand back the same instance until freshState drops it.
    Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(engines);
    return ProductAlarmProcessImpl::Instance();
  }

  static AlmHandle alarm(long csn, long id, long second = 0, const std::string& ne = "NE=1") {
    AlmHandle a = Korvufm::makeAlarm();
    a->lCsn = static_cast<std::int32_t>(csn);
    a->setGroupId(1);
    a->lAlarmId = static_cast<std::int32_t>(id);
    a->strNeFdn = ne;
    a->cLevel = 3;
    a->setOccurUtcTime(static_cast<std::int32_t>(kStart / 1000 + second));
    return a;
  }

  // Reading also empties the buffer, so a second call returns only what has come out since the
  // first. The three-engine run relies on this to separate its phases.
  static AlmList out() {
    AlmList list;
    CCorrelateBuff::drainOut(list);
    return list;
  }
  static AlmList in(long engineId) {
    // Like out(), this takes the records away. The limit of 1000 is far above any batch in these
    // tests, so the result is everything the engine has been given.
    AlmList list;
    CCorrelateBuff::Instance(engineId)->takeInRecords(list, 1000);
    return list;
  }

  RecordingProduct product_;
  Korvufm::ProductLibManager<Korvufm::ProductAlarmProcess> manager_;
};

}  // namespace

TEST_F(ProductEntry, InitialisationSwitchesTypesOneAndTwoOnForGoodAndRegistersTheDispatcher) {
  ProductAlarmProcessImpl* impl = entry();
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(ProductAlarmProcessImpl::Instance(), impl);
  EXPECT_EQ(product_.callBack, &ProductAlarmProcessImpl::handleForFM);
  EXPECT_TRUE(traced("ProductAlarmProcessImpl::initialize, m_iCorEngineNum:1"));
  // The two built-in types cannot be switched off again: the attempt is refused with -1, and the
  // query below still answers 1 for both.
  EXPECT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kAlarms, 0), -1);
  EXPECT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kCorrIds, 0), -1);

  // Type 100 asks for a switch: on, never set, set off.
  ASSERT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(8, 0), ResultCode::kSuccess);
  const std::map<unsigned int, long> expected = {
      {FuncType::kAlarms, 1}, {FuncType::kCorrIds, 1}, {7, 0}, {8, 0}};
  for (const auto& [type, answer] : expected) {
    // The query receives its argument through a pointer to a changeable unsigned int, while a map
    // key is const, so the type is copied first.
    unsigned int t = type;
    EXPECT_EQ(ProductAlarmProcessImpl::handleForFM(FuncType::kSwitchQuery, &t), answer) << type;
  }
}

TEST_F(ProductEntry, WithoutManagerOrProductTheEntryDispatchesDirectly) {
  struct Case {
    const char* name;
    bool manager;
    bool object;
    int callBackResult;
    const char* trace;
    int productCalls;  // a refused callback still leaves the product hook in place
  };
  // The three rows break the chain at different links. Without a manager or a product the batch
  // goes straight to the dispatcher, while a refused callback is only traced and the product still
  // gets its call.
  const Case cases[] = {
      {"no manager", false, true, 0, "initialize, g_productLibManager is NULL.", 0},
      {"no product", true, false, 0, "initialize, m_pProductLib is NULL.", 0},
      {"callback refused", true, true, 7, "initialize, setCallBack fail.", 1},
  };
  for (const Case& c : cases) {
    freshState();
    RecordingProduct product;
    product.callBackResult = c.callBackResult;
    manager_.set(c.object ? &product : nullptr);
    Korvufm::g_productLibManager = c.manager ? &manager_ : nullptr;
    Korvufm::TraceClient::Instance()->clearCapture();
    ASSERT_NE(entry(), nullptr) << c.name;
    EXPECT_TRUE(traced(c.trace)) << c.name;

    AlmList batch{alarm(1, 999)};
    EXPECT_EQ(ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kAlarms, batch), 0) << c.name;
    EXPECT_EQ(product.calls.load(), c.productCalls) << c.name;
    EXPECT_EQ(out().size(), 1u) << c.name;  // no engine has periods: straight out
  }
}

TEST_F(ProductEntry, EmptyListReturnsOneAndNeverReachesTheProduct) {
  AlmList empty;
  Korvufm::TraceClient::Instance()->clearCapture();
  EXPECT_EQ(entry()->handleAlarm(FuncType::kAlarms, empty), 1);
  EXPECT_EQ(product_.calls.load(), 0);
  EXPECT_TRUE(traced("handleAlm:1 fail, almPtrList is empty."));
  // The AB@PP line reports the number of alarms before and after the product call. Its absence
  // shows that an empty list is turned away before that step.
  EXPECT_FALSE(traced("AB@PP"));
  EXPECT_EQ(CCorrelateBuff::outCalls(), 0u);
}

TEST_F(ProductEntry, ProductConsumingEverythingDecidesTheResult) {
  for (long result : {0L, 5L}) {
    product_.consumeAll = true;
    product_.result = result;
    Korvufm::TraceClient::Instance()->clearCapture();
    AlmList batch{alarm(1, 999), alarm(2, 999)};
    EXPECT_EQ(entry()->handleAlarm(FuncType::kAlarms, batch), result);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(CCorrelateBuff::outCalls(), 0u);  // the dispatcher never ran
    // Two alarms went into the product and none came back. As nothing is left for the dispatcher,
    // the product's own result is returned, and only a result other than 0 is traced as a failure.
    EXPECT_TRUE(traced("AB@PP 1, bfn:2, afn:0, time:")) << result;
    EXPECT_EQ(traced("handleAlm:1 fail, iRet=[5]."), result == 5);
  }
}

TEST_F(ProductEntry, ProductResultIsReplacedByTheDispatchersWhenAlarmsAreLeft) {
  // The product reports 5 but leaves the alarm in the list, so the dispatcher runs and its 0 is
  // what the caller gets.
  product_.result = 5;
  AlmList batch{alarm(1, 999)};
  EXPECT_EQ(entry()->handleAlarm(FuncType::kAlarms, batch), 0);
  EXPECT_EQ(product_.calls.load(), 1);
  EXPECT_TRUE(traced("AB@PP 1, bfn:1, afn:1"));
}

TEST_F(ProductEntry, TypesTheDispatcherDoesNotKnowAreRefused) {
  entry();
  struct Case {
    unsigned int type;
    int flag;          // -1: never set
    int productCalls;  // the hook runs only for a switch that is on
  };
  // Type 7 was never switched, type 9 is on and type 10 is off, so only 9 reaches the product. All
  // three then end in the dispatcher, which refuses them with -1 whatever the switch says.
  const Case cases[] = {{7, -1, 0}, {9, 1, 1}, {10, 0, 0}};
  for (const Case& c : cases) {
    if (c.flag >= 0) ProductAlarmProcessImpl::setAlmHandleFlag(c.type, static_cast<unsigned int>(c.flag));
    product_.calls = 0;
    Korvufm::TraceClient::Instance()->clearCapture();
    AlmList batch{alarm(1, 999)};
    EXPECT_EQ(ProductAlarmProcessImpl::Instance()->handleAlarm(c.type, batch), -1) << c.type;
    EXPECT_EQ(product_.calls.load(), c.productCalls) << c.type;
    EXPECT_TRUE(traced("handleForFM: iType=[" + std::to_string(c.type) + "] is undefine.")) << c.type;
  }
  // A null argument is refused for each type the dispatcher does know, and each refusal leaves one
  // trace, which makes the count of 3 below.
  for (unsigned int type : {FuncType::kAlarms, FuncType::kCorrIds, FuncType::kSwitchQuery}) {
    EXPECT_EQ(ProductAlarmProcessImpl::handleForFM(type, nullptr), -1) << type;
  }
  EXPECT_EQ(tracedCount("ProductAlarmProcessImpl::handleForFM: pArgs is NULL."), 3u);
}

TEST_F(ProductEntry, MergerStopsAtTheEngineThatKeepsTheRest) {
  entry(3);
  CCorrelateEngine::Instance(0)->addRulePeriod(AlarmInfo_t(1, 100), 30);
  CCorrelateEngine::Instance(1)->addRulePeriod(AlarmInfo_t(1, 200), 40);
  CCorrelateEngine::Instance(1)->addRulePeriod(AlarmInfo_t(1, 300), 50);
  AlmHandle a = alarm(1, 100), b = alarm(2, 200), c = alarm(3, 300);
  AlmList batch{b, a, c};
  // The dispatcher is called directly, without the product hook. Engine 0 takes a out of the
  // middle of the list, and engine 1 takes b and c in their order. The list is then empty, so the
  // walk ends before engine 2.
  EXPECT_EQ(ProductAlarmProcessImpl::handleForFM(FuncType::kAlarms, &batch), 0);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(in(0), (AlmList{a}));
  EXPECT_EQ(in(1), (AlmList{b, c}));
  // The period of an alarm's kind travels in the ack operator field: 30 for kind 100 and 50 for
  // kind 300. Two kinds in the same engine can thus have different periods.
  EXPECT_EQ(a->getAckOperator(), 30);  // stamped with its period
  EXPECT_EQ(c->getAckOperator(), 50);
  EXPECT_FALSE(traced("VT@2:ClassifyAlarms"));  // engine 2 is never asked
  EXPECT_EQ(CCorrelateBuff::outCalls(), 0u);
  EXPECT_FALSE(traced("AddOutRecords"));
}

TEST_F(ProductEntry, MergerHandsBackInOneCallWhatNoEngineKeeps) {
  using Count = std::pair<long, long>;                               // configured, engines asked
  for (const auto& [engines, asked] : {Count{3, 3}, Count{9, 1}}) {  // beyond the five slots: one engine
    freshState();
    manager_.set(&product_);
    entry(engines);
    // Every slot has a period of another kind, so each engine asked says so.
    for (long id = 0; id < CCorrelateEngine::kEngineSlots; ++id)
      CCorrelateEngine::Instance(id)->addRulePeriod(AlarmInfo_t(9, 1), 10);
    // The capture is emptied only after the periods are set, so the ClassifyAlarms traces checked
    // below come from this batch alone.
    Korvufm::TraceClient::Instance()->clearCapture();
    AlmHandle a = alarm(1, 100), b = alarm(2, 200), c = alarm(3, 300);
    AlmList batch{a, b, c};
    EXPECT_EQ(ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kAlarms, batch), 0) << engines;
    // One call carries all three alarms together. With three engines asked, a hand-back per engine
    // or per alarm would show as a higher number here.
    EXPECT_EQ(CCorrelateBuff::outCalls(), 1u) << engines;
    EXPECT_EQ(out(), (AlmList{a, b, c})) << engines;
    EXPECT_EQ(batch, (AlmList{a, b, c})) << engines;  // they also stay in the caller's list
    EXPECT_TRUE(traced("ProductAlarmProcessImpl::ProductAlarmProcessImpl, AddOutRecords 3.")) << engines;
    for (long id = 0; id < CCorrelateEngine::kEngineSlots; ++id) {
      EXPECT_EQ(traced("VT@" + std::to_string(id) + ":ClassifyAlarms"), id < asked) << engines << " " << id;
    }
  }
}

TEST_F(ProductEntry, EngineCountIsBoundedAsTheRuleEngineManagerBoundsIt) {
  struct Case {
    long configured, engines;
  };
  // Values from 1 to 5 are taken as they are, and anything else falls back to one engine instead
  // of to the nearest bound, so 7 gives 1 and not 5. The trace about an invalid number appears
  // exactly where the value was replaced.
  const Case cases[] = {{0, 1}, {-1, 1}, {1, 1}, {5, 5}, {7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    freshState();
    manager_.set(&product_);
    Korvufm::TraceClient::Instance()->clearCapture();
    entry(c.configured);
    EXPECT_TRUE(traced("ProductAlarmProcessImpl::initialize, m_iCorEngineNum:" + std::to_string(c.engines)));
    EXPECT_EQ(traced("ProductAlarmProcessImpl::initialize, m_iCorEngineNum is invalid"),
              c.engines != c.configured);
    // The merger and the rule manager must arrive at the same number. If the manager used more
    // engines than the merger asks, alarms for the rules in the remaining engines would never get
    // there.
    Korvufm::CRuleEngineMgr* rules = Korvufm::CRuleEngineMgr::Instance();
    ASSERT_EQ(rules->engineNum(), c.engines);

    // One unrelated rule per engine in use, which the manager spreads one to each.
    AlmList batch;
    std::vector<AlmHandle> kept;
    for (long id = 0; id < c.engines; ++id) {
      // Rule number id + 1 handles only kind 100 + id, and the engine it lands in decides where
      // the alarm is kept. With five engines, the alarm of kind 103 must turn up in the input of
      // engine 3 and nowhere else.
      ASSERT_EQ(rules->addRule(fmtest::kindRule(id + 1, {100 + id})), ResultCode::kSuccess);
      kept.push_back(alarm(id + 1, 100 + id));
      batch.push_back(kept.back());
    }
    // No rule knows kind 999, so this alarm keeps the list from running empty. Every engine in use
    // therefore has to be asked, and the alarm comes out at the end.
    const AlmHandle unknown = alarm(99, 999);
    batch.push_back(unknown);
    Korvufm::TraceClient::Instance()->clearCapture();
    EXPECT_EQ(ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kAlarms, batch), 0);
    for (long id = 0; id < CCorrelateEngine::kEngineSlots; ++id) {
      EXPECT_EQ(traced("VT@" + std::to_string(id) + ":ClassifyAlarms"), id < c.engines) << id;
      EXPECT_EQ(in(id), id < c.engines ? AlmList{kept[id]} : AlmList{}) << id;
    }
    EXPECT_EQ(out(), (AlmList{unknown}));
  }
}

TEST_F(ProductEntry, TypeTwoMergesCorrelationIdsAndAddsToTheCurrentAlarms) {
  struct Case {
    long storeFailure;
    long expected;
  };
  for (const Case& c : {Case{0, CurAlmMgr::kAddOk}, Case{ResultCode::kFailed, ResultCode::kFailed}}) {
    freshState();
    // freshState leaves product_ alone, so its call counter is set back by hand for the second
    // round.
    product_.calls = 0;
    manager_.set(&product_);
    entry();
    Korvufm::XRFMAutoAckAlarm::instance()->setEnabled(true);
    // Only level 1 is acknowledged automatically. The first alarm has the default level 3 and
    // stays open, while the second is set to level 1 and must be found acknowledged in the store.
    Korvufm::XRFMAutoAckAlarm::instance()->setRealTimeAckLevels({1});
    CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
    store->setAddFailure(c.storeFailure);
    AlmHandle lone = alarm(10, 999), severe = alarm(11, 999);
    severe->cLevel = 1;
    AlmList batch{lone, severe};
    EXPECT_EQ(ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kCorrIds, batch), c.expected);
    EXPECT_EQ(product_.calls.load(), 1);
    // An alarm without relations gets its own serial number as its correlation ID, here 10 between
    // ampersands.
    EXPECT_EQ(lone->getAlmCorrId(), "&10&");  // merged even when the store fails
    EXPECT_EQ(store->addCalls(), 1u);
    if (c.storeFailure == 0) {
      EXPECT_EQ(store->csns(), (std::vector<long>{10, 11}));
      EXPECT_FALSE(store->isAcked(10));
      EXPECT_TRUE(store->isAcked(11));
    } else {
      EXPECT_EQ(store->size(), 0u);
    }
    EXPECT_EQ(CCorrelateBuff::outCalls(), 0u);  // kCorrIds never reaches the engines
  }
}

TEST_F(ProductEntry, SampleProductLibraryWorksOnTheBatchAndCallsBack) {
  ASSERT_TRUE(manager_.load(FMC_SAMPLE_PRODUCT));
  // The symbols are found by name only, and the cast cannot check their types. These signatures
  // must therefore stay the same as the definitions in the sample library, or the calls are
  // undefined.
  auto askSwitch = reinterpret_cast<long (*)(unsigned int)>(manager_.symbol("sampleProductAskSwitch"));
  auto calls = reinterpret_cast<long (*)()>(manager_.symbol("sampleProductCalls"));
  ASSERT_NE(askSwitch, nullptr);
  ASSERT_NE(calls, nullptr);
  // Before entry() runs, the library has no callback to ask with and reports -2. Afterwards the
  // same question travels through the registered dispatcher and comes back as 1 for a type that is
  // on.
  EXPECT_EQ(askSwitch(1), -2);  // nothing registered yet
  entry();
  EXPECT_EQ(askSwitch(1), 1);
  EXPECT_EQ(askSwitch(7), 0);

  AlmHandle eaten = alarm(1, 999), forIds = alarm(2, 999), plain = alarm(3, 999);
  // The extra text steers the sample library. It drops the "consume" alarm and sends the "gid" one
  // back through the callback for a correlation ID, so that one ends in the current-alarm store.
  // Only the plain alarm is left for the engines, hence 3 before and 1 after.
  eaten->strExtra = "consume";
  forIds->strExtra = "gid";
  AlmList batch{eaten, forIds, plain};
  EXPECT_EQ(ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kAlarms, batch), 0);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(out(), (AlmList{plain}));
  EXPECT_EQ(CurAlmMgr::instance("tbl_cur_alm")->csns(), (std::vector<long>{2}));
  EXPECT_EQ(forIds->getAlmCorrId(), "&2&");
  EXPECT_TRUE(traced("AB@PP 1, bfn:3, afn:1"));
}

TEST_F(ProductEntry, ConcurrentFirstUseAndBatchesOnSeveralThreads) {
  // The number is set directly instead of through entry(), so that the instance does not exist yet
  // and the threads compete to create it.
  Korvufm::CKorvuSettingOP::instance()->setCorEngineNum(3);
  constexpr long kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, and each thread writes only its own
  // element, so no lock is needed.
  std::vector<ProductAlarmProcessImpl*> seen(kThreads);
  std::atomic<bool> go{false};
  for (long t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = ProductAlarmProcessImpl::Instance();
      for (long i = 0; i < kEach; ++i) {
        // The serial numbers do not overlap between threads: thread 0 uses 1 to 50, thread 1 uses
        // 51 to 100. The remainder by 3 then picks the kind, so 51 gives kind 100 and 52 gives
        // kind 200.
        const long csn = t * kEach + i + 1;
        AlmList merge{alarm(csn, 100 + (csn % 3) * 100)};
        seen[t]->handleAlarm(FuncType::kAlarms, merge);
        AlmList ids{alarm(10000 + csn, 999)};
        seen[t]->handleAlarm(FuncType::kCorrIds, ids);
      }
    });
  }
  // Engines 1 and 2 keep kinds 200 and 300 as they arrive; 100 always goes out.
  std::thread periods([] {
    // The periods are added while batches are already running. Whether an early alarm of kind 200
    // is kept or passed on depends on timing, so the checks below use only the sum of kept and
    // passed alarms.
    CCorrelateEngine::Instance(1)->addRulePeriod(AlarmInfo_t(1, 200), 60);
    CCorrelateEngine::Instance(2)->addRulePeriod(AlarmInfo_t(1, 300), 60);
  });
  go = true;
  for (std::thread& t : threads) t.join();
  periods.join();
  for (ProductAlarmProcessImpl* p : seen) EXPECT_EQ(p, seen.front());
  EXPECT_EQ(tracedCount("ProductAlarmProcessImpl::initialize, m_iCorEngineNum:3"), 1u);
  // Each of the 200 rounds calls the product twice, once for merging and once for correlation IDs,
  // which makes 400 calls. The merged alarms and the store must each account for 200 without a
  // loss or a duplicate.
  EXPECT_EQ(product_.calls.load(), 2 * kThreads * kEach);
  std::size_t kept = 0;
  for (long id = 0; id < 3; ++id) kept += CCorrelateBuff::Instance(id)->inCount();
  EXPECT_EQ(kept + CCorrelateBuff::outCount(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(CurAlmMgr::instance("tbl_cur_alm")->size(), static_cast<std::size_t>(kThreads * kEach));
}

namespace {

// Root (1,root) masks or discards child (1,child) on the same NE, the root earlier.
std::string rule(const std::string& name, long root, long child, const std::string& act,
                 const std::string& remove) {
  // The action and removal texts are pasted in unchanged, so each statement has to bring its own
  // line end. The time condition is strict: a root that occurred in the same second as the child
  // does not match.
  return "RULE " + name +
         "\n{\nPRIORITY = 5;\nCCorrelateObject a;\nCCorrelateObject b;\nFACT\n{\n"
         "a.GroupID == 1;\na.AlmId == " +
         std::to_string(root) + ";\nb.GroupID == 1;\nb.AlmId == " + std::to_string(child) +
         ";\na.MatchNEFDN(b.NEFDN) != 0;\na.OccurTimeLess(1,b.lOccurUtc) != 0;\n}\n"
         "ACT\n{\nAPPLY\n{\n" +
         act + "}\n" + remove + "}\n}\n";
}

struct RuleGroup {
  long root, child;
  std::string act, remove;
};

// No kind appears in two groups, so a group can be placed in any engine without its alarms being
// claimed by the rule of another.
const RuleGroup kGroups[] = {
    {100, 200, "a.RaiseLevel();\na.MaskAlm(b);\nb.Tag = 1;\n", "REMOVE b;\n"},  // mask, raise the root
    {300, 400, "a.MaskAlm(b);\nb.Tag = 1;\n", "REMOVE b;\n"},                   // mask
    {500, 600, "b.Tag = 2;\n", "REMOVE b;\n"},                                  // discard
};

// One line per alarm that came out, sorted: what a run gives, whatever the order.
std::vector<std::string> summary(const AlmList& alarms) {
  // Two runs create different alarm objects, so handles cannot be compared between them, and each
  // alarm is turned into text instead. The lines sort as text, which follows the log ID only while
  // it has one digit, as "10" would come before "2".
  std::vector<std::string> lines;
  for (const AlmHandle& a : alarms) {
    lines.push_back(std::to_string(a->getLogId()) + " level " + std::to_string(int(a->cLevel)) + " root [" +
                    a->getRootId() + "] corr [" + a->getAlmCorrId() + "]");
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

class ProductEntryThreeEngines : public ProductEntry {
 protected:
  // Rule group g goes to engine placement[g]; returns what came out after the
  // merger, after the first round and after the periods ended.
  std::vector<std::vector<std::string>> run(long engines, const std::vector<long>& placement) {
    freshState();
    manager_.set(&product_);
    entry(engines);
    for (std::size_t g = 0; g < placement.size(); ++g) {
      CCorrelateEngine* engine = CCorrelateEngine::Instance(placement[g]);
      // The root and the child kind get their period in the same engine as their rule. An alarm is
      // kept by the first engine that knows its kind, so splitting the two would part a pair that
      // the rule must see together.
      engine->addRulePeriod(AlarmInfo_t(1, kGroups[g].root), 60);
      engine->addRulePeriod(AlarmInfo_t(1, kGroups[g].child), 60);
      EXPECT_EQ(engine->registerRule(rule("tesk_adv_cor_" + std::to_string(g), kGroups[g].root,
                                          kGroups[g].child, kGroups[g].act, kGroups[g].remove),
                                     VT_RULE_TYPE_NORMAL),
                0);
    }
    std::vector<std::unique_ptr<Korvufm::CCorrelateTask>> tasks;
    for (long id = 0; id < engines; ++id) {
      // Each task drives one engine through two functions, one for the waiting alarms and one for
      // the time. The ID is captured by value because the loop variable is gone by the time the
      // task steps.
      tasks.push_back(std::make_unique<Korvufm::CCorrelateTask>(
          id, [id](const AlmList& b) { CCorrelateEngine::Instance(id)->processAlarms(b); },
          [id](long t) { CCorrelateEngine::Instance(id)->NextTime(t); }));
    }
    // Alarms 1 to 6 form one root and child pair per rule group, with the root a second earlier.
    // Alarm 7 has a kind no engine knows, and alarm 8 is a child of the first group on another
    // network element, so it finds no root.
    AlmList batch{alarm(1, 100, 1), alarm(2, 200, 2), alarm(3, 300, 1), alarm(4, 400, 2),
                  alarm(5, 500, 1), alarm(6, 600, 2), alarm(7, 999, 1), alarm(8, 200, 2, "NE=2")};
    EXPECT_EQ(ProductAlarmProcessImpl::Instance()->handleAlarm(FuncType::kAlarms, batch), 0);
    std::vector<std::vector<std::string>> phases;
    // Nothing has been stepped yet, so this phase holds only what the merger itself passed on. The
    // steps that follow first give the matched children and then, after 61 seconds, what the
    // periods had held back.
    phases.push_back(summary(out()));
    for (auto& task : tasks) task->step();
    phases.push_back(summary(out()));
    Korvufm::HostClock::instance().advanceSeconds(61);
    for (int round = 0; round < 2; ++round) {
      for (auto& task : tasks) task->step();
      Korvufm::HostClock::instance().advanceSeconds(1);
    }
    phases.push_back(summary(out()));
    for (long id = 0; id < engines; ++id)
      EXPECT_EQ(CCorrelateEngine::Instance(id)->GetObjectCount(), 0) << id;
    return phases;
  }
};

TEST_F(ProductEntryThreeEngines, SplittingTheRulesOverThreeEnginesGivesWhatOneEngineGives) {
  // Both runs go through the same function, which starts from a fresh state, so the placement of
  // the rules is the only difference between them.
  const auto oneEngine = run(1, {0, 0, 0});
  const auto threeEngines = run(3, {0, 1, 2});
  EXPECT_TRUE(traced("VT@2:ClassifyAlarms"));
  ASSERT_EQ(oneEngine.size(), 3u);
  EXPECT_EQ(threeEngines, oneEngine);

  // And what it gives is the correlation itself.
  EXPECT_EQ(oneEngine[0], (std::vector<std::string>{"7 level 3 root [] corr []"}));  // no engine keeps it
  ASSERT_EQ(oneEngine[1].size(), 2u);  // the masked children, at once
  // Searching backwards from position 0 finds the text only at the very beginning, so this checks
  // the start of the line and leaves the rest open. The child carries the log ID of its root: 1
  // for alarm 2, and 3 for alarm 4.
  EXPECT_EQ(oneEngine[1][0].rfind("2 level 3 root [1]", 0), 0u) << oneEngine[1][0];
  EXPECT_EQ(oneEngine[1][1].rfind("4 level 3 root [3]", 0), 0u) << oneEngine[1][1];
  ASSERT_EQ(oneEngine[2].size(), 4u);  // the roots and the lone child; 6 was discarded
  // RaiseLevel makes the level number smaller, so the first root goes from 3 to 2 while the other
  // roots stay at 3. Its correlation ID must also name the masked child, alarm 2.
  EXPECT_EQ(oneEngine[2][0].rfind("1 level 2 root []", 0), 0u) << oneEngine[2][0];
  EXPECT_NE(oneEngine[2][0].find("&2&"), std::string::npos) << oneEngine[2][0];
  EXPECT_EQ(oneEngine[2][1].rfind("3 level 3 root []", 0), 0u) << oneEngine[2][1];
  EXPECT_EQ(oneEngine[2][2].rfind("5 level 3", 0), 0u) << oneEngine[2][2];
  EXPECT_EQ(oneEngine[2][3].rfind("8 level 3 root []", 0), 0u) << oneEngine[2][3];
}
