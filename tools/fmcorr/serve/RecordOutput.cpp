// Collecting the engines' output into records to publish.
#include "serve/RecordOutput.h"

#include <chrono>
#include <unordered_map>

#include "host/HostClock.h"
#include "live/ResultCollector.h"
#include "replay/RecordJson.h"
#include "stream/StreamLayout.h"

namespace fmcorr {

using namespace Korvufm;

namespace {

// The clear record settlement adds after a fault that carried its own clear.
bool isAddedClear(const AlmRecord_t& record) {
  // Both tests are needed: a clear record with another lMark is not the added one, and its message
  // ID gets the kind "alarm".
  return record.cRecordType == ALM_KIND_CLEAR && record.lMark == -2;
}

}  // namespace

RecordOutput::~RecordOutput() { stop(); }

bool RecordOutput::collect(std::string& error) {
  bool none = false;
  return collect(none, error);
}

bool RecordOutput::collect(bool& none, std::string& error) {
  AlmList handed;
  if (!fmlive::collectRecords(handed, error)) return false;
  std::vector<long> discarded = firings_.take();
  // A discarded alarm alone, with no record handed back, still counts as output.
  none = handed.empty() && discarded.empty();
  if (none) return true;
  const std::int64_t now = HostClock::instance().nowMillis();
  // An alarm's records come back together (its own, then the clear
  // settlement adds): they are expected together.
  std::vector<long> order;
  // Points into `handed`, which therefore has to outlive the grouping and the lines made from it.
  std::unordered_map<long, std::vector<const AlmRecord_t*>> byCsn;
  for (const AlmHandle& record : handed) {
    auto& records = byCsn[record->getLogId()];
    // Still empty means first seen, so `order` lists each CSN once, in the order the engines
    // handed them back.
    if (records.empty()) order.push_back(record->getLogId());
    records.push_back(record.get());
  }
  std::vector<ResultToPublish> out;
  out.reserve(handed.size() + discarded.size());
  for (long csn : order) {
    const auto& records = byCsn[csn];
    const std::vector<long> rules = firings_.takeRules(csn);
    std::uint64_t seq = 0;
    // The book hears the number of records before they are published, since confirmations arrive
    // on another thread. A fault with its added clear expects 2.
    if (!book_.expect(csn, static_cast<int>(records.size()), seq)) {
      dropped_ += static_cast<std::int64_t>(records.size());
      continue;
    }
    for (const AlmRecord_t* record : records) {
      // The kind keeps the two records of one alarm apart: under the same message ID the stream
      // would drop the second as a repeat.
      out.push_back({resultMessageId(csn, isAddedClear(*record) ? "clear" : "alarm"),
                     recordLine(*record, now, rules), seq, !record->getRootId().empty(), false});
    }
  }
  for (long csn : discarded) {
    const std::vector<long> rules = firings_.takeRules(csn);
    std::uint64_t seq = 0;
    if (!book_.expect(csn, 1, seq)) {
      ++dropped_;
      continue;
    }
    out.push_back({resultMessageId(csn, "discarded"), discardedLine(csn, now, rules), seq, false, true});
  }
  publisher_.publish(out);
  return true;
}

void RecordOutput::start() {
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      bool none = false;
      // The error text goes straight into failure_ and failed_ is set afterwards, so whoever sees
      // failed() true reads a finished text.
      if (!collect(none, failure_)) {
        failed_.store(true);
        return;
      }
      // Sleeps only after an empty collection; while there is output the next collection follows
      // at once.
      if (none) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

void RecordOutput::stop() {
  stop_.store(true);
  // Without a start, or on a second call such as the destructor's, there is no thread to join.
  // Otherwise this waits for the collection under way to end.
  if (thread_.joinable()) thread_.join();
}

}  // namespace fmcorr
