// The function switch table: free while undetermined, fixed once set, and
// safe to set and read from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fm/product_alarm_process_impl.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;
namespace FuncType = Korvufm::FuncType;

using Korvufm::ProductAlarmProcessImpl;
using Korvufm::TraceClient;

namespace {

// Sets switches by function type and reads them back, both as the raw stored value and as a yes or
// no. A set returns 33000 when accepted and -1 when refused. A switch accepts values while it
// holds 2, the undetermined state, and the first other value closes it for good. The table is
// static and shared by the whole process, so each test starts by resetting it together with the
// trace.
class SwitchTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProductAlarmProcessImpl::resetForTests();
    TraceClient::Instance()->resetForTests();
    TraceClient::Instance()->setOutputNone();
    TraceClient::Instance()->setCapture(true);
  }
};

struct SetCall {
  unsigned int flag;
  long expected;
};

struct SwitchCase {
  const char* name;
  unsigned int funcType;
  // Made in order on the same function type, so each result depends on the values stored before
  // it.
  std::vector<SetCall> calls;
  int storedAfter;
  bool onAfter;
};

TEST_F(SwitchTableTest, SetsWhileUndeterminedAndFixesOtherwise) {
  const std::vector<SwitchCase> cases = {
      {"off is fixed", 9, {{0, ResultCode::kSuccess}, {1, -1}}, 0, false},
      {"undetermined may be set again", 8, {{2, ResultCode::kSuccess}, {1, ResultCode::kSuccess}}, 1, true},
      {"never set reads undetermined", 5, {}, 2, false},
      {"any value is stored and fixes the switch",
       3,
       {{7, ResultCode::kSuccess}, {0, -1}, {2, -1}},
       7,
       false},
      {"largest function type", 4294967295u, {{1, ResultCode::kSuccess}}, 1, true},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const SetCall& call : c.calls)
      EXPECT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(c.funcType, call.flag), call.expected);
    EXPECT_EQ(ProductAlarmProcessImpl::getAlmHandleFlagInternal(c.funcType), c.storedAfter);
    // The second argument is reserved: both give the same answer.
    EXPECT_EQ(ProductAlarmProcessImpl::getAlmHandleFlag(c.funcType, true), c.onAfter);
    EXPECT_EQ(ProductAlarmProcessImpl::getAlmHandleFlag(c.funcType, false), c.onAfter);
  }
  // Each type kept its own switch.
  EXPECT_EQ(ProductAlarmProcessImpl::getAlmHandleFlagInternal(9), 0);
  EXPECT_EQ(ProductAlarmProcessImpl::getAlmHandleFlagInternal(8), 1);
}

TEST_F(SwitchTableTest, TracesSuccessAtInfoAndRefusalAtError) {
  ASSERT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(9, 0), ResultCode::kSuccess);
  ASSERT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(9, 1), -1);

  const std::vector<Korvufm::TraceRecord> lines = TraceClient::Instance()->captured();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(lines[0].module, 16);
  EXPECT_EQ(lines[0].text, "ProductAlarmProcessImpl::setAlmHandleFlag: iFuncType=[9] iFlag=[0].");
  EXPECT_EQ(lines[1].level, 5);
  EXPECT_EQ(lines[1].module, 16);
  EXPECT_EQ(lines[1].text,
            "ProductAlarmProcessImpl::setAlmHandleFlag: iFuncType=[9] iFlag=[1]value is invalid.");
}

TEST_F(SwitchTableTest, ResetEmptiesTheTable) {
  ASSERT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kCorrIds, 1), ResultCode::kSuccess);
  ProductAlarmProcessImpl::resetForTests();
  EXPECT_EQ(ProductAlarmProcessImpl::getAlmHandleFlagInternal(FuncType::kCorrIds), 2);
  EXPECT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kCorrIds, 0), ResultCode::kSuccess);
}

// Many threads race to fix one switch: exactly one wins, and its value stays.
TEST_F(SwitchTableTest, ConcurrentSettersFixTheSwitchOnce) {
  TraceClient::Instance()->setCapture(false);
  const unsigned int kThreads = 8;
  std::atomic<int> winners{0};
  std::atomic<int> winningFlag{-1};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (unsigned int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const unsigned int flag = t % 2;
      for (int i = 0; i < 200; ++i) {
        (void)ProductAlarmProcessImpl::getAlmHandleFlag(42, false);
        if (ProductAlarmProcessImpl::setAlmHandleFlag(42, flag) == ResultCode::kSuccess) {
          winners.fetch_add(1);
          winningFlag.store(static_cast<int>(flag));
        }
        // Other types are set alongside, each by one thread.
        ProductAlarmProcessImpl::setAlmHandleFlag(1000 + t * 1000 + i, 1);
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(winners.load(), 1);
  EXPECT_EQ(ProductAlarmProcessImpl::getAlmHandleFlagInternal(42), winningFlag.load());
  for (unsigned int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(ProductAlarmProcessImpl::getAlmHandleFlag(1000 + t * 1000 + 199, false));
}

}  // namespace
