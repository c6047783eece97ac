// The host's database stores on SQLite and PostgreSQL, in rows per second:
// storeCorrIdIntoDB writing 100,000 queued correlation IDs to an empty table,
// and the current-alarm store taking 100,000 alarms in batches of 250 (one in
// five replacing an earlier CSN) into an empty table, written at once or
// behind the caller.
// PostgreSQL runs when FMC_TEST_PG_URL (and FMC_TEST_PG_PASSWORD) name a
// server, as scripts/pg-test-server.sh writes them; scripts/bench.sh starts one.
#include <ace/Guard_T.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fm/process_alarm_corr_id.h"
#include "host/CurAlmMgr.h"
#include "host/DBMaintain.h"
#include "host/DBTools.h"
#include "host/ResultCode.h"
#include "host/Settings.h"
#include "host/Trace.h"

using namespace Korvufm;

namespace Korvufm {
// The bench fills the queue directly, as merging would over a busy hour.
struct CorrIdStoreAccess {
  static void queue(CProcessAlmCorrId& p, long csn, const std::string& id) {
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(p.m_rwCorrIdLock);
    p.m_mapStoreCorrId[csn] = id;
  }
};
}  // namespace Korvufm

namespace {

const long kQueued = 100000;

bool useBackend(const std::string& backend) {
  Korvufmdb::CDBMaintain::instance()->close();
  if (backend == "sqlite") {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("fmc-bench-" + std::to_string(::getpid()) + ".db"))
            .string();
    std::filesystem::remove(file);
    CKorvuSettingOP::instance()->setDbUrl("sqlite:" + file);
    return true;
  }
  const char* url = std::getenv("FMC_TEST_PG_URL");
  if (!url) return false;
  if (const char* password = std::getenv("FMC_TEST_PG_PASSWORD")) ::setenv("FMC_DB_PASSWORD", password, 1);
  CKorvuSettingOP::instance()->setDbUrl(url);
  return true;
}

void storeCorrIds(benchmark::State& state, const std::string& backend) {
  if (!useBackend(backend)) {
    state.SkipWithError("no PostgreSQL server: set FMC_TEST_PG_URL (scripts/bench.sh starts one)");
    return;
  }
  TraceClient::Instance()->setLevel(5);
  CProcessAlmCorrId* processor = CProcessAlmCorrIdMgr::Instance();
  for (auto _ : state) {
    state.PauseTiming();
    Korvufmdb::CFMDBTools::truncateTable("tbl_alm_correlated_id");
    for (long csn = 1; csn <= kQueued; ++csn) {
      CorrIdStoreAccess::queue(*processor, csn,
                               "&" + std::to_string(csn / 4 * 4) + "&" + std::to_string(csn) + "&");
    }
    state.ResumeTiming();
    if (processor->storeCorrIdIntoDB() != ResultCode::kSuccess) state.SkipWithError("the store failed");
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(kQueued) * state.iterations(), benchmark::Counter::kIsRate);
}

const std::size_t kAlarms = 100000;
const std::size_t kBatch = 250;

struct MajorAcked : AlarmFilter {
  bool isMatch(const AlmRecord_t& record) const override { return record.cLevel <= 2; }
};

// Batches as the correlation hands them back: mostly new CSNs, every fifth
// alarm an earlier CSN handed back again with its correlation ID.
std::vector<AlmList> handedBackBatches() {
  std::vector<AlmList> batches;
  long nextCsn = 1;
  for (std::size_t sent = 0; sent < kAlarms; sent += kBatch) {
    AlmList batch;
    for (std::size_t i = 0; i < kBatch; ++i) {
      AlmHandle alarm = makeAlarm();
      const bool again = i % 5 == 4 && nextCsn > 100;
      const long csn = again ? nextCsn - 100 : nextCsn++;
      alarm->lCsn = static_cast<std::int32_t>(csn);
      alarm->setGroupId(1);
      alarm->lAlarmId = static_cast<std::int32_t>(100 + csn % 50);
      alarm->cLevel = static_cast<char>(1 + csn % 4);
      alarm->strNeFdn = "NE=" + std::to_string(csn % 300);
      alarm->strFdn = alarm->strNeFdn + ",Board=" + std::to_string(csn % 7);
      alarm->setLocation("rack=1, shelf=2, slot=" + std::to_string(csn % 16));
      alarm->setOccurUtcTime(static_cast<std::int32_t>(1700000000 + csn));
      if (again) alarm->setAlmCorrId("&" + std::to_string(csn) + "&" + std::to_string(csn + 100) + "&");
      batch.push_back(alarm);
    }
    batches.push_back(std::move(batch));
  }
  return batches;
}

// `writeBehind`: the store's thread writes, and each iteration ends with the
// flush; `queueBound` 0 keeps the store's default. "caller ms" is the time
// spent in addRecords alone, per iteration: with a queue that holds the whole
// stream, what a caller pays when the writer keeps up.
void addCurrentAlarms(benchmark::State& state, const std::string& backend, bool writeBehind,
                      std::size_t queueBound) {
  if (!useBackend(backend)) {
    state.SkipWithError("no PostgreSQL server: set FMC_TEST_PG_URL (scripts/bench.sh starts one)");
    return;
  }
  TraceClient::Instance()->setLevel(5);
  const std::vector<AlmList> batches = handedBackBatches();
  CurAlmMgr* store = CurAlmMgr::instance("tbl_cur_alm");
  const MajorAcked filter;
  double callerSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    store->reset();
    if (queueBound) store->setQueueBound(queueBound);
    store->setWriteBehind(writeBehind);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (const AlmList& batch : batches) {
      if (store->addRecords(batch, filter) != CurAlmMgr::kAddOk) state.SkipWithError("the store failed");
    }
    callerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (store->flush() != CurAlmMgr::kAddOk) state.SkipWithError("the store failed");
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(kAlarms) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["caller ms"] = 1000 * callerSeconds / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(addCurrentAlarms, sqlite, std::string("sqlite"), false, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(addCurrentAlarms, sqlite_behind, std::string("sqlite"), true, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(addCurrentAlarms, sqlite_behind_whole_stream_queued, std::string("sqlite"), true, kAlarms)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(addCurrentAlarms, postgresql, std::string("postgresql"), false, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(addCurrentAlarms, postgresql_behind, std::string("postgresql"), true, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(storeCorrIds, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(storeCorrIds, postgresql, std::string("postgresql"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
