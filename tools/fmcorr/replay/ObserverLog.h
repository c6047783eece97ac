// What the observers on the writer's side of a replay are to hear, in the
// order it happened on the correlation thread: values only (CSNs, rule IDs,
// counts), never the engines' facts, so that it can be told on another
// thread once the correlation thread has handed it over. Filled by one
// thread, then told by one thread (the one it was handed to).
#pragma once

#include <cstdint>
#include <vector>

namespace fmcorr {

class ReplayObserver;

class ObserverLog {
 public:
  void batchRead(std::int64_t second, const std::vector<long>& csns);
  void engineFull(long csn, long facts);
  void ruleFired(long rule);
  void masked(long root, long csn, long rule);
  void levelChanged(long csn);
  void step(std::int64_t second, const std::vector<long>& factsPerEngine);
  void retired(long csn);

  bool empty() const { return events_.empty(); }
  // Empty again, its room kept for the next events.
  void clear();
  // Tells `observers` everything logged, in order: each event to each of
  // them in turn.
  void tell(const std::vector<ReplayObserver*>& observers) const;

 private:
  enum class Kind : std::uint8_t {
    kBatchRead,
    kEngineFull,
    kRuleFired,
    kMasked,
    kLevelChanged,
    kStep,
    kRetired
  };
  // The values each kind has, in order; a list's length is in `a` and its
  // values follow in values_.
  struct Event {
    Kind kind;
    std::int64_t a, b, c;
  };
  std::vector<Event> events_;
  std::vector<long> values_;  // the CSNs of batches read and the facts of steps, in order
};

}  // namespace fmcorr
