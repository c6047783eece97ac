// Rebuilding a partition's held facts from the alarm log.
#include "serve/LogRebuild.h"

#include <iostream>
#include <thread>
#include <vector>

#include "common/AlarmLine.h"
#include "host/HostClock.h"
#include "live/Maintenance.h"
#include "serve/AlarmConsumer.h"

namespace fmcorr {

using Korvufm::AlmList;
using Korvufm::HostClock;

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr int kFetchBatch = 1000;
constexpr std::int64_t kFetchWaitMillis = 1000;
constexpr std::size_t kMostBatch = 100;  // alarms fed at once, as replay's --batch
constexpr auto kNatsAwayPause = std::chrono::milliseconds(200);
constexpr auto kStoreEveryWall = std::chrono::seconds(fmlive::Maintenance::kStoreEverySeconds);

// Fetches until something came or the consumer has nothing more (a wait
// with no message while NATS is up); NATS away is waited for.
natsStatus fetchSome(AlarmConsumer& consumer, int batch, std::vector<AlarmDelivery>& out,
                     const std::function<bool()>& stopped) {
  // A stop is noticed between fetches and ends like an exhausted log, so run() needs no separate
  // path for it.
  while (!stopped()) {
    const natsStatus status = consumer.fetch(batch, kFetchWaitMillis, out);
    // Messages count before the status does. NATS_OK with nothing in `out` is possible, when what
    // came had no stream metadata; the caller then simply fetches again.
    if (!out.empty() || status == NATS_OK) return NATS_OK;
    if (status == NATS_TIMEOUT) return NATS_TIMEOUT;
    std::this_thread::sleep_for(kNatsAwayPause);
  }
  return NATS_TIMEOUT;
}

}  // namespace

LogRebuild::LogRebuild(const NatsConnection& nats, int partition, int partitions, WorkerEngines& engines,
                       WorkerClock& clock, AckBook& book, RecordOutput& output,
                       std::function<void()> progress)
    : nats_(nats),
      partition_(partition),
      partitions_(partitions),
      engines_(engines),
      clock_(clock),
      book_(book),
      output_(output),
      progress_(std::move(progress)) {}

// Reads the log twice: one message to learn the timestamp of the oldest alarm not acknowledged,
// then everything from a rule period before it. Alarms are fed in batches that share a clock
// second, with the clock moved ahead of each batch.
bool LogRebuild::run(std::uint64_t ackFloor, std::uint64_t lastSeq, const std::function<bool()>& stopped,
                     std::string& error) {
  const auto started = std::chrono::steady_clock::now();
  lastProgress_ = started;
  auto finish = [&] {
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  // The oldest alarm not acknowledged tells where the stretch starts.
  std::vector<AlarmDelivery> deliveries;
  // With floor and last sequence both 500 nothing is unacknowledged; no reader is made and
  // `deliveries` stays empty.
  if (lastSeq > ackFloor) {
    while (!stopped()) {
      auto first = AlarmConsumer::reader(nats_, partition_, partitions_, ackFloor + 1, 0, error);
      if (first) {
        // The result is not needed, as an empty `deliveries` says the same. The reader goes at the
        // end of this scope, but its message stays ours to destroy.
        fetchSome(*first, 1, deliveries, stopped);
        break;
      }
      std::cerr << "fmcorr serve: partition " << partition_ << ": " << error << "; trying again\n";
      std::this_thread::sleep_for(kNatsAwayPause);
    }
  }
  // An alarm past `lastSeq` arrived after the start and comes through the durable consumer, so it
  // calls for no rebuild.
  if (deliveries.empty() || deliveries.front().seq > lastSeq) {
    for (AlarmDelivery& delivery : deliveries) natsMsg_Destroy(delivery.msg);
    clock_.startManual(clock_.arrivalMillis(wallNanosNow()));
    engines_.makeTasks();
    finish();
    return true;
  }
  // A fact this old may still have been held when the oldest unacknowledged alarm came in. If 600
  // clock seconds are 600 wall seconds, reading starts 601 seconds before that alarm's stamp.
  const std::int64_t fromNanos = deliveries.front().stampNanos -
                                 clock_.wallNanosOf(engines_.longestPeriodSeconds() * 1000) - kNanosPerSecond;
  for (AlarmDelivery& delivery : deliveries) natsMsg_Destroy(delivery.msg);
  deliveries.clear();
  std::unique_ptr<AlarmConsumer> log;
  while (!stopped() && !(log = AlarmConsumer::reader(nats_, partition_, partitions_, 0, fromNanos, error))) {
    std::cerr << "fmcorr serve: partition " << partition_ << ": " << error << "; trying again\n";
    std::this_thread::sleep_for(kNatsAwayPause);
  }

  bool started_clock = false;
  bool more = log != nullptr;
  AlmList batch;
  std::int64_t batchSecond = -1, lastArrival = 0;
  // The clock moves before the feed, so that the engines meet the batch at its last alarm's
  // arrival, and facts due earlier are stepped first. A refused batch is reported but does not end
  // the rebuild.
  auto feedBatch = [&]() -> bool {
    if (batch.empty()) return true;
    if (!moveClockTo(lastArrival, error)) return false;
    alarms_ += static_cast<std::int64_t>(batch.size());
    if (!engines_.feed(batch))
      std::cerr << "fmcorr serve: partition " << partition_ << ": the product entry refused alarms\n";
    batch.clear();
    return stepAndCollect(error);
  };
  RecordedAlarm recorded;
  std::string problem;
  while (more) {
    deliveries.clear();
    if (fetchSome(*log, kFetchBatch, deliveries, stopped) != NATS_OK) break;
    for (AlarmDelivery& delivery : deliveries) {
      // Once the end is reached the rest of the fetch is still walked through, because each
      // message must be destroyed.
      if (!more || delivery.seq > lastSeq) {  // the durable consumer brings it
        more = false;
        natsMsg_Destroy(delivery.msg);
        continue;
      }
      // The stream's last message may belong to another partition: with `lastSeq` 900 and this
      // partition's last alarm at 897, only the pending count of 0 shows the end. This alarm
      // itself is still fed.
      if (delivery.seq >= lastSeq || delivery.pending == 0) more = false;
      // The view points into the message, which must therefore live until the line is parsed.
      const std::string_view line(natsMsg_GetData(delivery.msg),
                                  static_cast<std::size_t>(natsMsg_GetDataLength(delivery.msg)));
      recorded = RecordedAlarm();
      const bool parsed = parseAlarmLine(line, recorded, problem);
      natsMsg_Destroy(delivery.msg);
      if (!parsed) {
        ++badLines_;
        continue;
      }
      const std::int64_t arrival = clock_.arrivalMillis(delivery.stampNanos);
      recorded.alarm->setArrivedUtcTime(static_cast<std::int32_t>(arrival / 1000));
      // The first readable alarm sets the clock, and the tasks are made only once it has a
      // reading.
      if (!started_clock) {
        clock_.startManual(arrival);
        engines_.makeTasks();
        started_clock = true;
      }
      // Arrivals at 10.2, 10.9 and 11.1 s put the first two in one batch, fed with the clock at
      // 10.9 when the third comes.
      if ((arrival / 1000 != batchSecond || batch.size() >= kMostBatch) && !feedBatch()) return false;
      batchSecond = arrival / 1000;
      lastArrival = arrival;
      // Noted before the batch is fed, since collecting its records needs the book to know the
      // alarm, and before the move below takes the alarm away.
      if (delivery.seq > ackFloor)
        book_.fed(delivery.seq, recorded.alarm->getLogId(), delivery.stampNanos, nullptr);
      batch.push_back(std::move(recorded.alarm));
    }
    tellProgress();
  }
  if (!feedBatch()) return false;
  if (started_clock) storeIds();
  // No line could be parsed or a stop came first, so the clock starts at now.
  if (!started_clock) {
    clock_.startManual(clock_.arrivalMillis(wallNanosNow()));
    engines_.makeTasks();
  }
  finish();
  return true;
}

// On to `millis`, a clock second at a time while facts are held (a second
// with none has nothing to retire).
bool LogRebuild::moveClockTo(std::int64_t millis, std::string& error) {
  const HostClock& host = HostClock::instance();
  // From 100.9 s to 103.4 s the engines step at 101, 102 and 103; the loop ends sooner if the last
  // fact goes on the way.
  while (host.nowSeconds() < millis / 1000 && engines_.factsHeld()) {
    clock_.advanceTo((host.nowSeconds() + 1) * 1000);
    if (!stepAndCollect(error)) return false;
  }
  clock_.advanceTo(millis);
  return true;
}

void LogRebuild::storeIds() {
  if (!fmlive::Maintenance::storeAndAge())  // the unstored IDs stay queued for the next cycle
    std::cerr << "fmcorr serve: partition " << partition_
              << ": correlation IDs not stored this cycle (see the trace)\n";
}

bool LogRebuild::stepAndCollect(std::string& error) {
  engines_.step();
  if (!output_.collect(error)) return false;
  // The IDs are stored on the store's cycle of wall time, not of the
  // rebuild's clock: an hour of log replayed in a second would otherwise
  // store sixty times, each a round trip to a shared database.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastStore_ >= kStoreEveryWall) {
    lastStore_ = now;
    storeIds();
  }
  tellProgress();
  return true;
}

// Called after fetches and after steps, so long stretches of either still report.
void LogRebuild::tellProgress() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastProgress_ < std::chrono::seconds(1)) return;
  lastProgress_ = now;
  if (progress_) progress_();
}

}  // namespace fmcorr
