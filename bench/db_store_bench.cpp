// storeCorrIdIntoDB on SQLite and PostgreSQL: 100,000 queued correlation IDs
// written to an empty table per iteration, in rows per second.
// PostgreSQL runs when FMC_TEST_PG_URL (and FMC_TEST_PG_PASSWORD) name a
// server, as scripts/pg-test-server.sh writes them; scripts/bench.sh starts one.
#include <benchmark/benchmark.h>
#include <ace/Guard_T.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fm/process_alarm_corr_id.h"
#include "host/DBMaintain.h"
#include "host/DBTools.h"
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
    const std::string file = (std::filesystem::temp_directory_path() / ("fmc-bench-" + std::to_string(::getpid()) + ".db")).string();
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
      CorrIdStoreAccess::queue(*processor, csn, "&" + std::to_string(csn / 4 * 4) + "&" + std::to_string(csn) + "&");
    }
    state.ResumeTiming();
    if (processor->storeCorrIdIntoDB() != 33000) state.SkipWithError("the store failed");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kQueued) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(storeCorrIds, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(storeCorrIds, postgresql, std::string("postgresql"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
