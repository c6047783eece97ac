// Correlation IDs: pairwise extension when a rule ties two alarms, group
// merging through the CSN index, the processor's creation and its holder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fm/process_alarm_corr_id.h"
#include "fm/product_alarm_process_impl.h"
#include "host/AlmRecord.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

namespace ResultCode = Korvufm::ResultCode;
namespace FuncType = Korvufm::FuncType;

using Korvufm::AlmHandle;
using Korvufm::AlmList;
using Korvufm::CProcessAlmCorrId;
using Korvufm::CProcessAlmCorrIdMgr;
using Korvufm::ProductAlarmProcessImpl;
using Korvufm::TraceClient;
using CorrIdMap = std::map<long, std::string>;

namespace {

// CSN and ID are given separately, so a case can build an alarm whose ID is empty or does not list
// its own CSN.
AlmHandle alarm(int csn, const std::string& corrId) {
  AlmHandle handle = Korvufm::makeAlarm();
  handle->lCsn = csn;
  handle->setAlmCorrId(corrId);
  return handle;
}

// Every test starts with no switches set, an empty processor and captured traces. Pairing is
// therefore off here, while merging works without a switch; tests that need pairing use the
// derived fixture.
class CorrIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProductAlarmProcessImpl::resetForTests();
    CProcessAlmCorrIdMgr::resetForTests();
    TraceClient::Instance()->resetForTests();
    TraceClient::Instance()->setOutputNone();
    TraceClient::Instance()->setCapture(true);
  }
  void TearDown() override { CProcessAlmCorrIdMgr::resetForTests(); }

  // Looked up on each call, because resetForTests replaces the processor and a kept pointer would
  // go stale in tests that reset between cases.
  static CProcessAlmCorrId* processor() { return CProcessAlmCorrIdMgr::Instance(); }

  // Merges one alarm on its own and returns the ID it was given.
  static std::string merge(int csn, const std::string& corrId) {
    AlmList batch{alarm(csn, corrId)};
    EXPECT_EQ(processor()->processAlmCorrIdMerger(batch), ResultCode::kSuccess);
    return batch.front()->getAlmCorrId();
  }
};

class CorrIdPairTest : public CorrIdTest {
 protected:
  void SetUp() override {
    CorrIdTest::SetUp();
    // Has to follow the base SetUp, which resets the switches and would clear this one.
    ASSERT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kCorrIds, 1), ResultCode::kSuccess);
  }
};

// ---- processCorrId ----

struct PairCase {
  const char* name;
  std::string firstId, secondId;
  std::string firstAfter, secondAfter;
};

// An empty ID first becomes the alarm's own CSN, then the other CSN is appended: for 7 paired with
// 9, "" turns into "&7&" and then "&7&9&". An ID already set is only appended to, with no look at
// what it lists, so "&7&9&" becomes "&7&9&9&".
TEST_F(CorrIdPairTest, AppendsEachCsnToTheOther) {
  const std::vector<PairCase> cases = {
      {"both empty", "", "", "&7&9&", "&7&9&"},
      {"both set", "&7&9&", "&7&9&", "&7&9&9&", "&7&9&7&"},
      {"first empty", "", "&9&4&", "&7&9&", "&9&4&7&"},
      {"second empty", "&7&4&", "", "&7&4&9&", "&7&9&"},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    AlmHandle first = alarm(7, c.firstId);
    AlmHandle second = alarm(9, c.secondId);
    processor()->processCorrId(first, second);
    EXPECT_EQ(first->getAlmCorrId(), c.firstAfter);
    EXPECT_EQ(second->getAlmCorrId(), c.secondAfter);
  }
  // The pairwise path keeps no state of its own.
  EXPECT_TRUE(processor()->queued().empty());
  EXPECT_TRUE(processor()->indexed().empty());
}

// The first call gives both alarms "&7&9&"; the second adds 9 to the first and 7 to the second
// once more. Pairing is not idempotent, so each call lengthens the IDs.
TEST_F(CorrIdPairTest, RepeatedPairingAppendsAgain) {
  AlmHandle first = alarm(7, "");
  AlmHandle second = alarm(9, "");
  processor()->processCorrId(first, second);
  processor()->processCorrId(first, second);
  EXPECT_EQ(first->getAlmCorrId(), "&7&9&9&");
  EXPECT_EQ(second->getAlmCorrId(), "&7&9&7&");
}

TEST_F(CorrIdTest, PairingDoesNothingUnlessTypeTwoIsOn) {
  struct SwitchState {
    const char* name;
    bool set;
    unsigned int flag;
  };
  // Of the flag values tried, only 1 switches pairing on: 2 and 7 act like 0, so the check cannot
  // be a plain test for non-zero. "never set" skips the call altogether, which is a different
  // state from storing 0.
  const std::vector<SwitchState> states = {
      {"never set", false, 0}, {"off", true, 0}, {"undetermined", true, 2}, {"other value", true, 7}};
  for (const SwitchState& s : states) {
    SCOPED_TRACE(s.name);
    // Clears the flag of the previous state, without which "never set" would depend on its place
    // in the list.
    ProductAlarmProcessImpl::resetForTests();
    if (s.set) {
      ASSERT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kCorrIds, s.flag), ResultCode::kSuccess);
    }
    AlmHandle first = alarm(7, "");
    AlmHandle second = alarm(9, "&9&");
    processor()->processCorrId(first, second);
    EXPECT_EQ(first->getAlmCorrId(), "");
    EXPECT_EQ(second->getAlmCorrId(), "&9&");
  }
  // The switch of another type does not stand in for kCorrIds's.
  ProductAlarmProcessImpl::resetForTests();
  ASSERT_EQ(ProductAlarmProcessImpl::setAlmHandleFlag(FuncType::kAlarms, 1), ResultCode::kSuccess);
  AlmHandle first = alarm(7, "");
  processor()->processCorrId(first, alarm(9, ""));
  EXPECT_EQ(first->getAlmCorrId(), "");
}

// ---- processAlmCorrIdMerger ----

struct SingleMergeCase {
  const char* name;
  int csn;
  std::string corrId;
  std::string idAfter;
  // Index values have no closing "&", unlike the ID given to the alarm: "&10" here against "&10&"
  // in idAfter.
  CorrIdMap indexAfter;
};

// One alarm on an empty index: never queued, since no group is known yet.
TEST_F(CorrIdTest, MergeOnEmptyIndex) {
  // Only CSNs listed in the ID are indexed. For alarm 10 with "&20&30&", both 20 and 30 point to
  // "&10", but 10 gets no entry. An ID without a number, empty or "&&", indexes nothing and the
  // alarm is given its own CSN.
  const std::vector<SingleMergeCase> cases = {
      {"empty ID gets its own CSN", 10, "", "&10&", {}},
      {"own CSN only", 10, "&10&", "&10&", {{10, "&10"}}},
      {"becomes representative", 10, "&10&20&", "&10&", {{10, "&10"}, {20, "&10"}}},
      {"own CSN not listed", 10, "&20&30&", "&10&", {{20, "&10"}, {30, "&10"}}},
      {"one other CSN", 10, "&20&", "&10&", {{20, "&10"}}},
      {"listed twice", 10, "&20&20&", "&10&", {{20, "&10"}}},
      {"no number in it", 10, "&&", "&10&", {}},
      {"negative CSN", -3, "", "&-3&", {}},
  };
  for (const SingleMergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    CProcessAlmCorrIdMgr::resetForTests();
    EXPECT_EQ(merge(c.csn, c.corrId), c.idAfter);
    EXPECT_EQ(processor()->indexed(), c.indexAfter);
    EXPECT_TRUE(processor()->queued().empty());
  }
}

// The worked example: a representative, a member that names only itself, and a
// later alarm that joins the known group.
TEST_F(CorrIdTest, MergeJoinsKnownGroup) {
  // The order matters. Alarm 10 founds the group and indexes 10 and 20. Alarm 20 lists only itself
  // and keeps "&20&", although the index has it under 10. Alarm 30 lists the known CSN 20, so it
  // takes "&10&" and is the one queued.
  AlmList batch{alarm(10, "&10&20&"), alarm(20, "&20&"), alarm(30, "&30&20&")};
  EXPECT_EQ(processor()->processAlmCorrIdMerger(batch), ResultCode::kSuccess);

  std::vector<std::string> ids;
  for (const AlmHandle& a : batch) ids.push_back(a->getAlmCorrId());
  EXPECT_EQ(ids, (std::vector<std::string>{"&10&", "&20&", "&10&"}));
  EXPECT_EQ(processor()->indexed(), (CorrIdMap{{10, "&10"}, {20, "&10"}, {30, "&10"}}));
  EXPECT_EQ(processor()->queued(), (CorrIdMap{{30, "&10&"}}));

  // Only the alarms whose IDs were rewritten through the index are traced.
  TraceClient* trace = TraceClient::Instance();
  // Alarms 10 and 30 were rewritten. The traces show the ID as it was before, "&10&20&" and not
  // "&10&".
  EXPECT_EQ(trace->count("GID@"), 2u);
  EXPECT_TRUE(trace->hasTrace("GID@csn(10):corrid(&10&20&)"));
  EXPECT_TRUE(trace->hasTrace("GID@csn(30):corrid(&30&20&)"));
  EXPECT_FALSE(trace->hasTrace("GID@csn(20)"));
}

TEST_F(CorrIdTest, MergeNamesEveryGroupTouched) {
  merge(10, "&10&20&");
  merge(40, "&40&41&");
  // 41 leads to representative 40 and 20 to 10, so alarm 50 is told both. They come out in numeric
  // order, not in the order 41, 20 in which they were listed.
  EXPECT_EQ(merge(50, "&50&41&20&"), "&10&40&");
  EXPECT_EQ(processor()->queued(), (CorrIdMap{{50, "&10&40&"}}));
  EXPECT_EQ(processor()->indexed().at(50), "&10&40");
  // Known CSNs keep their entries.
  EXPECT_EQ(processor()->indexed().at(41), "&40");
  EXPECT_EQ(processor()->indexed().at(20), "&10");
}

struct CutCase {
  const char* name;
  std::vector<int> representatives;  // in the order the joining alarm lists their members
  std::string idAfter;
  std::string indexedAs;
};

// An ID names at most the five lowest representatives, in numeric order; the
// index keeps all of them for the CSNs that were new.
TEST_F(CorrIdTest, MergeCutsIdAtFiveRepresentatives) {
  // In the first case alarm 5000 touches groups 7 down to 1: its ID stops at "&1&2&3&4&5&", while
  // the index entry runs on to 7. The second case would start with 10 if sorted as text.
  const std::vector<CutCase> cases = {
      {"seven groups", {7, 6, 5, 4, 3, 2, 1}, "&1&2&3&4&5&", "&1&2&3&4&5&6&7"},
      {"numeric, not text, order", {1000, 11, 9, 100, 10, 3, 2}, "&2&3&9&10&11&", "&2&3&9&10&11&100&1000"},
      {"exactly five", {50, 40, 30, 20, 10}, "&10&20&30&40&50&", "&10&20&30&40&50"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    CProcessAlmCorrIdMgr::resetForTests();
    std::string joining = "&5000";
    for (int rep : c.representatives) {
      // Each representative founds its own group with one member 10000 higher, such as
      // "&7&10007&". The offset keeps the members clear of the representatives, which go up to
      // 1000, and of 5000 and 5001.
      merge(rep, "&" + std::to_string(rep) + "&" + std::to_string(rep + 10000) + "&");
      joining += "&" + std::to_string(rep + 10000);
    }
    // 5001 belongs to no group yet and comes last, which shows that every new CSN in the ID gets
    // the full list, not just the alarm's own.
    joining += "&5001&";
    EXPECT_EQ(merge(5000, joining), c.idAfter);
    EXPECT_EQ(processor()->queued(), (CorrIdMap{{5000, c.idAfter}}));
    EXPECT_EQ(processor()->indexed().at(5000), c.indexedAs);
    EXPECT_EQ(processor()->indexed().at(5001), c.indexedAs);
  }
}

TEST_F(CorrIdTest, QueueKeepsFirstValueOfCsn) {
  merge(10, "&10&20&");
  ASSERT_EQ(merge(30, "&30&20&"), "&10&");
  // A second group, {5, 6}, founded after 30 was indexed and queued under 10. Listing 30 and 6
  // then leads to both representatives.
  merge(5, "&5&6&");
  // 30 now also touches group 5: the alarm is told both, the queue keeps its first entry.
  EXPECT_EQ(merge(30, "&30&6&"), "&5&10&");
  // Neither the queue nor the index follows the wider ID: both still hold group 10 alone for CSN
  // 30, so the alarm's own ID can be ahead of what gets stored.
  EXPECT_EQ(processor()->queued(), (CorrIdMap{{30, "&10&"}}));
  EXPECT_EQ(processor()->indexed().at(30), "&10");
}

TEST_F(CorrIdTest, MergeOfEmptyBatch) {
  AlmList none;
  EXPECT_EQ(processor()->processAlmCorrIdMerger(none), ResultCode::kSuccess);
  EXPECT_TRUE(processor()->indexed().empty());
}

// ---- creation and the holder ----

TEST_F(CorrIdTest, CreationReadsRecordLimitOrKeepsDefault) {
  Korvufm::CKorvuSettingOP* settings = Korvufm::CKorvuSettingOP::instance();
  settings->setCurAlmMaxRecordNum(1000);
  CProcessAlmCorrIdMgr::resetForTests();
  // The limit is read at creation, so a changed setting shows only after the reset and the next
  // Instance call.
  EXPECT_EQ(processor()->maxRecordNum(), 1000);
  EXPECT_EQ(processor()->tableName(), "tbl_alm_correlated_id");
  EXPECT_EQ(processor()->tmpTableName(), "tbl_alm_correlated_id_tmp");

  settings->clearRecordLimit();
  CProcessAlmCorrIdMgr::resetForTests();
  EXPECT_EQ(processor()->maxRecordNum(), CProcessAlmCorrId::kDefaultMaxRecordNum);
}

TEST_F(CorrIdTest, HolderDestructionStartsAFreshProcessor) {
  CProcessAlmCorrId* first = processor();
  EXPECT_EQ(processor(), first);
  merge(10, "&10&20&");
  merge(30, "&30&20&");
  // Makes sure there is something to lose; on an empty queue the checks after the reset would
  // prove nothing.
  ASSERT_FALSE(processor()->queued().empty());

  CProcessAlmCorrIdMgr::resetForTests();
  // The contents are compared and not the pointers, since a new processor may be placed at the
  // address of the old one.
  EXPECT_TRUE(processor()->queued().empty());
  EXPECT_TRUE(processor()->indexed().empty());
}

// ---- threads ----

// Several threads create the processor, tie their own alarm pairs and merge
// their own groups at once; each thread's results are as if it ran alone.
TEST_F(CorrIdPairTest, ConcurrentPairingAndMerging) {
  TraceClient::Instance()->setCapture(false);
  const int kThreads = 6;
  const int kRounds = 50;
  // Leaves no processor in place, so the first Instance calls of the threads compete to create it.
  CProcessAlmCorrIdMgr::resetForTests();
  // Both vectors have their full size before the threads start and each thread writes only element
  // t, so they need no lock.
  std::vector<CProcessAlmCorrId*> seen(kThreads, nullptr);
  std::vector<int> pairFaults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the rest is shared by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      seen[t] = CProcessAlmCorrIdMgr::Instance();
      for (int r = 0; r < kRounds; ++r) {
        // Gives every round its own block of ten CSNs, of which three are used: thread 1 in round
        // 2 gets (50 + 2) * 10 + 1000 = 1520 and uses 1520..1522. No two rounds share a CSN, so
        // groups cannot mix.
        const int base = (t * kRounds + r) * 10 + 1000;
        AlmHandle first = alarm(base, "");
        AlmHandle second = alarm(base + 1, "");
        CProcessAlmCorrIdMgr::Instance()->processCorrId(first, second);
        const std::string pairId = "&" + std::to_string(base) + "&" + std::to_string(base + 1) + "&";
        if (first->getAlmCorrId() != pairId || second->getAlmCorrId() != pairId) ++pairFaults[t];

        // The paired ID of first lists base and base + 1, so first founds the group. The other
        // alarm lists base + 1 and joins it. second is not in the batch, yet its CSN is indexed
        // through the ID of first.
        AlmList batch{first,
                      alarm(base + 2, "&" + std::to_string(base + 2) + "&" + std::to_string(base + 1) + "&")};
        CProcessAlmCorrIdMgr::Instance()->processAlmCorrIdMerger(batch);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(pairFaults[t], 0);
  }
  const CorrIdMap queued = processor()->queued();
  const CorrIdMap indexed = processor()->indexed();
  // Each of the 300 rounds queues one alarm, the joining one, and indexes three CSNs, 900 in all.
  // A lost update between threads would lower these numbers.
  EXPECT_EQ(queued.size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(indexed.size(), static_cast<std::size_t>(kThreads * kRounds * 3));
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      const int base = (t * kRounds + r) * 10 + 1000;
      const std::string group = "&" + std::to_string(base);
      // Stops the test on a missing CSN before at() would throw.
      ASSERT_EQ(queued.count(base + 2), 1u);
      EXPECT_EQ(queued.at(base + 2), group + "&");
      EXPECT_EQ(indexed.at(base + 1), group);
      EXPECT_EQ(indexed.at(base + 2), group);
    }
  }
}

}  // namespace
