// Storing and aging the correlation IDs of a replay.
#include "replay/IdStore.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "common/DbFailure.h"
#include "fm/process_alarm_corr_id.h"
#include "host/ResultCode.h"

namespace ResultCode = Korvufm::ResultCode;

namespace fmcorr {

namespace {

using Korvufm::CProcessAlmCorrId;
using Korvufm::CProcessAlmCorrIdMgr;

// As the store retries a batch that the database did not take.
const int kFinalAttempts = 3;
const std::chrono::milliseconds kPauseBetweenAttempts(1000);

const char* const kRefusedInTrace = "the CSNs are in the trace: --trace FILE";

long queued() { return static_cast<long>(CProcessAlmCorrIdMgr::Instance()->queuedCount()); }

}  // namespace

long IdStore::givenUp() const { return CProcessAlmCorrIdMgr::Instance()->givenUpCount(); }

// Counts by difference: the queue's length and the processor's running totals are read before and
// after the store, and what left the queue without being given up or refused was stored. With 100
// queued, 20 left, 5 given up and 3 refused, stored_ grows by 72.
long IdStore::storeOnce() {
  CProcessAlmCorrId* processor = CProcessAlmCorrIdMgr::Instance();
  const long before = queued();
  if (before == 0) return ResultCode::kSuccess;
  const long givenUpBefore = processor->givenUpCount();
  const long refusedBefore = processor->refusedCount();
  // Taken before the store so that a database failure from an earlier call is not given as the
  // cause of this one.
  const std::uint64_t failuresBefore = processor->lastDbFailure().count();
  const long result = processor->storeCorrIdIntoDB();
  const long left = queued();
  const long refused = processor->refusedCount() - refusedBefore;
  // Neither what the queue's bound gave up when the unstored IDs went back
  // nor what the table refused was stored.
  stored_ += before - left - (processor->givenUpCount() - givenUpBefore) - refused;
  refused_ += refused;
  if (refused > 0) {
    // The store gives up the rows the table refuses and lists them in its trace.
    problem_ = std::to_string(refused_) + " refused by the table (" + kRefusedInTrace + ")";
  }
  if (left > 0) {
    const std::string cause = dbCauseOf(processor->lastDbFailure().lastSince(failuresBefore));
    lastCause_ = cause.empty() ? "the database did not take them" : cause;
  }
  return result;
}

// The outcome is dropped here: a failure heard only now reaches neither the counts nor a message,
// so storedBehind or finish has to come first for it to be reported.
IdStore::~IdStore() {
  if (behind_) CProcessAlmCorrIdMgr::Instance()->collectStoredBehind();
}

// The counts are updated before the outcome is judged, so a store that failed in part still adds
// what it stored. With no outcome to collect it succeeds and changes nothing.
bool IdStore::heardBehind(std::string& error) {
  const std::optional<CProcessAlmCorrId::StoredBehind> outcome =
      CProcessAlmCorrIdMgr::Instance()->collectStoredBehind();
  if (!outcome) return true;
  // As storeOnce counts a store waited for.
  stored_ += outcome->taken - outcome->left - outcome->givenUp - outcome->refused;
  refused_ += outcome->refused;
  if (outcome->refused > 0) {
    problem_ = std::to_string(refused_) + " refused by the table (" + kRefusedInTrace + ")";
  }
  if (outcome->left > 0) {
    const std::string cause = dbCauseOf(outcome->storeFailure);
    lastCause_ = cause.empty() ? "the database did not take them" : cause;
  }
  if (outcome->stored == ResultCode::kFailed && outcome->left > 0) {
    // Only what that store left is queued yet when nothing merged since.
    problem_ = std::to_string(outcome->left) + " not stored: " + lastCause_;
    error = "correlation IDs could not be stored: " + lastCause_ + " (database " + url_ + ")";
    return false;
  }
  return true;
}

bool IdStore::storedBehind(std::string& error) { return !behind_ || heardBehind(error); }

bool IdStore::store(std::string& error) {
  // A failure of the previous store ends the call before anything new is handed over; what is
  // queued waits for a later call.
  if (behind_) {
    if (!heardBehind(error)) return false;
    CProcessAlmCorrIdMgr::Instance()->storeBehind(true);  // true: the one before was collected
    return true;
  }
  const long result = storeOnce();
  // A failed result is an error only while IDs are still queued. When some are left but the result
  // is not kFailed, the replay goes on and they wait for the next store.
  if (result == ResultCode::kFailed && queued() > 0) {
    problem_ = std::to_string(queued()) + " not stored: " + lastCause_;
    error = "correlation IDs could not be stored: " + lastCause_ + " (database " + url_ + ")";
    return false;
  }
  std::string cause;
  age(cause);
  return true;
}

bool IdStore::age(std::string& cause) {
  CProcessAlmCorrId* processor = CProcessAlmCorrIdMgr::Instance();
  const std::uint64_t failuresBefore = processor->lastDbFailure().count();
  if (processor->deleteCorrIdFromDBAndMem() == ResultCode::kSuccess) return true;
  cause = dbCauseOf(processor->lastDbFailure().lastSince(failuresBefore));
  if (cause.empty()) cause = "see the trace";
  return false;
}

bool IdStore::finish(bool withAging, std::string& error) {
  // An outstanding store is collected first, since the loop below measures the same queue and
  // totals that it changes.
  if (!storedBehind(error)) return false;
  for (int attempt = 1;; ++attempt) {
    storeOnce();
    // Tested before the sleep, so the third attempt ends without a pause: at most two pauses of a
    // second each.
    if (queued() == 0 || attempt == kFinalAttempts) break;
    std::this_thread::sleep_for(kPauseBetweenAttempts);
  }
  notStored_ = queued();
  if (notStored_ > 0) {
    problem_ = std::to_string(notStored_) + " not stored: " + lastCause_;
    error = std::to_string(notStored_) + " correlation IDs were not stored: " + lastCause_ + " (database " +
            url_ + ")";
    return false;
  }
  // refused_ covers the whole replay, so one row refused in an early store fails the finish even
  // when the last store took everything, and the table is then not aged.
  if (refused_ > 0) {
    error = "the correlation-ID table refused " + std::to_string(refused_) +
            (refused_ == 1 ? " ID (" : " IDs (") + kRefusedInTrace + ") (database " + url_ + ")";
    return false;
  }
  std::string cause;
  if (!withAging || age(cause)) return true;
  problem_ = "the table could not be aged: " + cause;
  error = "the correlation-ID table could not be aged: " + cause + " (database " + url_ + ")";
  return false;
}

}  // namespace fmcorr
