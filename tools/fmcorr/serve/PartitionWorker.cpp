// One partition served live. Threads, and what each may call:
//   main     start-up, the rebuild (engines stepped by hand), then the
//            durable consumer: alarms fetched, fed through the product
//            entry (function type 1), the status line, the signals' flags
//   clock    moves the host clock once live (WorkerClock)
//   task 0..N-1  each engine's CCorrelateTask once live
//   output   the engines' output, correlation IDs merged (function type 2),
//            records handed to the publisher (RecordOutput)
//   sender   publishes records (ResultPublisher); the NATS client's threads
//            hear the confirmations and acknowledge alarms (AckBook)
//   ids      stores and ages the correlation IDs once a clock minute
//            (fmlive::Maintenance)
#include "serve/PartitionWorker.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "common/AlarmLine.h"
#include "fm/correlate_engine.h"
#include "host/HostClock.h"
#include "live/Maintenance.h"
#include "serve/AckBook.h"
#include "serve/AlarmConsumer.h"
#include "serve/FiringLog.h"
#include "serve/LogRebuild.h"
#include "serve/RecordOutput.h"
#include "serve/ResultPublisher.h"
#include "serve/WorkerClock.h"
#include "serve/WorkerEngines.h"
#include "serve/WorkerStatus.h"
#include "stream/NatsConnection.h"
#include "stream/StreamLayout.h"
#include "vtengine/VtText.h"

namespace fmcorr {

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr int kFetchBatch = 1000;
constexpr std::int64_t kFetchWaitMillis = 100;
// Beyond the longest hold, before the alarm stream delivers an alarm again.
constexpr std::int64_t kAckWaitMarginNanos = 30 * kNanosPerSecond;
constexpr auto kStatusEvery = std::chrono::seconds(1);
constexpr auto kFloorEvery = std::chrono::seconds(5);
constexpr auto kNatsAwayPause = std::chrono::milliseconds(100);
constexpr auto kNothingPause = std::chrono::milliseconds(2);

std::atomic<bool> stopRequested{false};
std::atomic<bool> reloadRequested{false};

extern "C" void onWorkerStopSignal(int) { stopRequested.store(true); }
extern "C" void onWorkerReloadSignal(int) { reloadRequested.store(true); }

void catchSignals() {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onWorkerStopSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Ignored until here (WorkerProcess); the rules are read after.
  action.sa_handler = onWorkerReloadSignal;
  sigaction(SIGHUP, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a supervisor gone: its pipe's writes fail, the worker goes on
}

class PartitionWorker {
 public:
  explicit PartitionWorker(const WorkerOptions& options) : options_(options) {
    status_.partition = options.partition;
    status_.latencyCounts.assign(WorkerStatus::latencyBounds().size() + 1, 0);
  }
  int run();

 private:
  int fail(int status, const std::string& why);
  void say(const std::string& text) const;
  bool readClockOrigin(std::int64_t& atMillis, std::int64_t& stampNanos, std::string& error);
  void serveLive();
  void feedDeliveries(std::vector<AlarmDelivery>& deliveries);
  void reloadRules();
  void writeStatus(const std::string& state);
  [[noreturn]] void stopNow();

  const WorkerOptions& options_;
  WorkerStatus status_;
  FiringLog firings_;
  WorkerEngines engines_;
  std::unique_ptr<NatsConnection> nats_;
  std::unique_ptr<WorkerClock> clock_;
  AckBook book_;
  std::unique_ptr<ResultPublisher> publisher_;
  std::unique_ptr<RecordOutput> output_;
  std::unique_ptr<AlarmConsumer> consumer_;
  std::int64_t badLines_ = 0;
};

void PartitionWorker::say(const std::string& text) const {
  std::cerr << "fmcorr serve: partition " << options_.partition << ": " << vt::printableText(text) << "\n";
}

int PartitionWorker::fail(int status, const std::string& why) {
  say(why);
  writeStatus("stopping");
  return status;
}

void PartitionWorker::writeStatus(const std::string& state) {
  if (options_.statusFd < 0) return;
  status_.state = state;
  book_.fillStatus(status_);
  if (engines_.engineCount() > 0) status_.factsPerEngine = engines_.factsPerEngine();
  const std::string line = status_.toJson() + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = ::write(options_.statusFd, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // the supervisor is gone or its pipe is full: the next line tells
    done += static_cast<std::size_t>(wrote);
  }
}

// The clock's origin: the alarm stream's first message, its `at` and its
// timestamp. At speed 1 the clock is the wall clock and needs none. An
// empty stream is waited for.
bool PartitionWorker::readClockOrigin(std::int64_t& atMillis, std::int64_t& stampNanos, std::string& error) {
  atMillis = 0;
  stampNanos = 0;
  if (options_.speed == 1) return true;
  bool told = false;
  while (!stopRequested.load()) {
    std::uint64_t first = 0, last = 0;
    if (AlarmConsumer::streamBounds(*nats_, first, last, error) && first > 0) {
      natsMsg* msg = nullptr;
      if (js_GetMsg(&msg, nats_->jetStream(), kAlarmStream, first, nullptr, nullptr) == NATS_OK) {
        stampNanos = natsMsg_GetTime(msg);
        RecordedAlarm recorded;
        std::string problem;
        const std::string_view line(natsMsg_GetData(msg),
                                    static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
        // A first line that is no alarm: the clock starts at its timestamp.
        atMillis = parseAlarmLine(line, recorded, problem) ? recorded.atMillis : stampNanos / 1000000;
        natsMsg_Destroy(msg);
        return true;
      }
    }
    if (!told) say("waiting for the first alarm on " + std::string(kAlarmStream) + " to start the clock");
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

int PartitionWorker::run() {
  writeStatus("rebuilding");
  std::string error;
  if (const int status =
          engines_.start(options_.configDir, options_.dbUrl, options_.rulesPath, firings_, error))
    return fail(status, error);
  engines_.keepRulesToOneNe(options_.partitions);
  const std::string name = "fmcorr-" +
                           (options_.serverId.empty() ? std::string("serve") : options_.serverId) + "-part-" +
                           std::to_string(options_.partition);
  nats_ = NatsConnection::open(options_.natsUrl, name, true, error);
  if (!nats_) return fail(1, error);
  while (!ensureStreams(*nats_, StreamSettings{}, error)) {
    if (stopRequested.load()) stopNow();
    say(error + "; trying again");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::int64_t atMillis = 0, stampNanos = 0;
  readClockOrigin(atMillis, stampNanos, error);
  if (stopRequested.load()) stopNow();
  clock_ = std::make_unique<WorkerClock>(options_.speed, atMillis, stampNanos);

  // An alarm is held at most its rules' longest period (twice for one
  // re-armed by a later alarm): it is not delivered again before.
  const std::int64_t ackWait =
      clock_->wallNanosOf(2 * engines_.longestPeriodSeconds() * 1000) + kAckWaitMarginNanos;
  while (!(consumer_ =
               AlarmConsumer::durable(*nats_, options_.partition, options_.partitions, ackWait, error))) {
    if (stopRequested.load()) stopNow();
    say(error + "; trying again");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  publisher_ = std::make_unique<ResultPublisher>(*nats_, resultSubject(options_.partition), book_);
  if (!publisher_->start(error)) return fail(1, error);
  output_ = std::make_unique<RecordOutput>(firings_, book_, *publisher_);

  // The rebuild: from the consumer's acknowledged position.
  ConsumerState state;
  std::uint64_t first = 0, last = 0;
  while (!consumer_->state(state, error) || !AlarmConsumer::streamBounds(*nats_, first, last, error)) {
    if (stopRequested.load()) stopNow();
    say(error + "; trying again");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  LogRebuild rebuild(*nats_, options_.partition, options_.partitions, engines_, *clock_, book_, *output_,
                     [this] { writeStatus("rebuilding"); });
  if (!rebuild.run(
          state.ackFloor, last, [] { return stopRequested.load(); }, error))
    return fail(1, error);
  if (stopRequested.load()) stopNow();
  status_.rebuilds = 1;
  status_.lastRebuildSeconds = rebuild.seconds();
  status_.lastRebuildAlarms = rebuild.alarms();
  status_.alarmsIn = rebuild.alarms();
  say("rebuilt from the log: " + std::to_string(rebuild.alarms()) + " alarms in " +
      std::to_string(rebuild.seconds()) + " s, " + std::to_string(book_.held()) + " held");

  // Live: the clock from the rebuild's last reading on, the tasks and the
  // output on their threads.
  clock_->goLive();
  engines_.startTasks(clock_->serverClock());
  output_->start();
  serveLive();
  if (output_->failed()) return fail(1, output_->failure());
  stopNow();
}

void PartitionWorker::serveLive() {
  fmlive::Maintenance ids(
      std::max(clock_->serverClock().wallSpan(fmlive::Maintenance::kStoreEverySeconds * 1000),
               std::chrono::milliseconds(1)),
      [this] { say("correlation IDs not stored this cycle (see the trace)"); });
  writeStatus("live");
  auto lastStatus = std::chrono::steady_clock::now();
  auto lastFloor = lastStatus;
  bool away = false;
  std::vector<AlarmDelivery> deliveries;
  while (!stopRequested.load() && !output_->failed()) {
    if (reloadRequested.exchange(false)) reloadRules();
    deliveries.clear();
    const natsStatus status = consumer_->fetch(kFetchBatch, kFetchWaitMillis, deliveries);
    if (!deliveries.empty()) {
      status_.lag = static_cast<std::int64_t>(deliveries.back().pending);
      feedDeliveries(deliveries);
      away = false;
    } else if (status != NATS_OK && status != NATS_TIMEOUT) {
      if (!away) say("NATS is away (" + natsFailure(status) + "); waiting");
      away = true;
      std::this_thread::sleep_for(kNatsAwayPause);
    } else {
      std::this_thread::sleep_for(kNothingPause);  // nothing there: ask again shortly
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFloor >= kFloorEvery) {
      lastFloor = now;
      ConsumerState state;
      std::string error;
      if (consumer_->state(state, error)) {
        book_.forgetUpTo(state.ackFloor);
        status_.lag = static_cast<std::int64_t>(state.pending);
      }
    }
    if (now - lastStatus >= kStatusEvery) {
      lastStatus = now;
      writeStatus("live");
    }
  }
}

void PartitionWorker::feedDeliveries(std::vector<AlarmDelivery>& deliveries) {
  Korvufm::AlmList batch;
  RecordedAlarm recorded;
  std::string problem;
  for (AlarmDelivery& delivery : deliveries) {
    if (book_.delivered(delivery.seq, delivery.msg)) continue;  // fed before: only acknowledged
    const std::string_view line(natsMsg_GetData(delivery.msg),
                                static_cast<std::size_t>(natsMsg_GetDataLength(delivery.msg)));
    recorded = RecordedAlarm();
    if (!parseAlarmLine(line, recorded, problem)) {
      // It can never be correlated: told, counted and acknowledged.
      ++badLines_;
      say(std::string(kAlarmStream) + " message " + std::to_string(delivery.seq) + " is not an alarm (" +
          problem + "): " + std::string(line.substr(0, 200)));
      natsMsg_Ack(delivery.msg, nullptr);
      natsMsg_Destroy(delivery.msg);
      continue;
    }
    recorded.alarm->setArrivedUtcTime(
        static_cast<std::int32_t>(clock_->arrivalMillis(delivery.stampNanos) / 1000));
    book_.fed(delivery.seq, recorded.alarm->getLogId(), delivery.stampNanos, delivery.msg);
    batch.push_back(std::move(recorded.alarm));
  }
  status_.alarmsIn += static_cast<std::int64_t>(batch.size());
  if (!engines_.feed(batch)) say("the product entry refused alarms");
}

// SIGHUP: the rule file read again and its difference applied while the
// tasks run; the held facts stay. A file with problems changes nothing.
void PartitionWorker::reloadRules() {
  const RuleReloadSummary summary = engines_.reloadRules();
  // The summary's lines come escaped.
  for (const std::string& line : summary.lines(options_.rulesPath))
    std::cerr << "fmcorr serve: partition " << options_.partition << ": SIGHUP: " << line << "\n";
  if (!summary.refused()) ++status_.ruleReloads;
  writeStatus("live");
}

// SIGTERM or SIGINT, or the end: no more alarms fetched, what is
// acknowledged so far sent, and out at once. Held alarms stay
// unacknowledged: the partition's next worker rebuilds them from the log.
void PartitionWorker::stopNow() {
  writeStatus("stopping");
  if (nats_) natsConnection_FlushTimeout(nats_->connection(), 500);
  std::cerr.flush();
  std::_Exit(0);
}

}  // namespace

int runPartitionWorker(const WorkerOptions& options) {
  catchSignals();
  PartitionWorker worker(options);
  return worker.run();
}

}  // namespace fmcorr
