// The correlation-ID store as the FM server drives it during a replay: the
// queued IDs written every minute of clock and the table aged after each
// store (the CSN index cut back to the record limit, old rows deleted), so
// that neither grows with the replay; at the end stored until none is left,
// retried as the store retries a batch, and aged once more. Counts what was
// stored, what the queue's bound gave up, what the table refused and what
// was not stored. Stored behind (setBehind), each minute's writes and deletes
// run on the processor's own thread while the replay goes on; their failure
// is heard of at the next store, at storedBehind or in finish, with the
// message the store would have given. Called from the correlation thread.
#pragma once

#include <string>
#include <utility>

namespace fmcorr {

class IdStore {
 public:
  // The database's URL as messages show it.
  explicit IdStore(std::string displayUrl) : url_(std::move(displayUrl)) {}
  // Waits for a store handed over and not yet heard of.
  ~IdStore();

  // Each store's database work behind the replay (off by default).
  void setBehind(bool on) { behind_ = on; }

  // Writes what is queued, then ages the table (a failed aging is tried
  // again at the next call, and at the end decides). False, with the reason,
  // when the database took none of it; what it could not take stays queued
  // for the next call. Needs the alarm history of at least one alarm.
  bool store(std::string& error);
  // After the last alarm: stores until nothing is queued, three attempts a
  // second apart, then ages the table (when `withAging`: aging needs the
  // alarm history of at least one alarm). False with the reason (how many IDs were
  // not stored, and why) when IDs are left, the table refused some or could
  // not be aged.
  bool finish(bool withAging, std::string& error);
  // Waits for the store handed over last; false, with the message store()
  // gives, when the database took none of it. Always true when not behind.
  bool storedBehind(std::string& error);

  long stored() const { return stored_; }
  long givenUp() const;  // by the store queue's bound, since the replay began
  long notStored() const { return notStored_; }
  // What went wrong with the store, in words; empty when nothing did.
  const std::string& problem() const { return problem_; }

 private:
  long storeOnce();
  // Counts what a store handed over did; false as storedBehind.
  bool heardBehind(std::string& error);
  // Ages the table; false with the cause in words.
  bool age(std::string& cause);

  std::string url_;
  bool behind_ = false;
  long stored_ = 0;
  long notStored_ = 0;
  long refused_ = 0;       // rows the table refused, which the store gives up
  std::string lastCause_;  // why the IDs left queued were not stored
  std::string problem_;
};

}  // namespace fmcorr
