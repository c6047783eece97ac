// Logging the observers' events, and telling them again.
#include "replay/ObserverLog.h"

#include "replay/ReplayObserver.h"

namespace fmcorr {

// The event carries only the length of the list, in b because a holds the second; the CSNs go to
// the end of values_. Both appends belong together, as tell finds a list by its position alone.
void ObserverLog::batchRead(std::int64_t second, const std::vector<long>& csns) {
  events_.push_back({Kind::kBatchRead, second, static_cast<std::int64_t>(csns.size()), 0});
  values_.insert(values_.end(), csns.begin(), csns.end());
}

void ObserverLog::engineFull(long csn, long facts) { events_.push_back({Kind::kEngineFull, csn, facts, 0}); }

void ObserverLog::ruleFired(long rule) { events_.push_back({Kind::kRuleFired, rule, 0, 0}); }

// The order root, csn, rule in a, b and c is the one in which tell hands them to onMasked.
void ObserverLog::masked(long root, long csn, long rule) {
  events_.push_back({Kind::kMasked, root, csn, rule});
}

void ObserverLog::levelChanged(long csn) { events_.push_back({Kind::kLevelChanged, csn, 0, 0}); }

void ObserverLog::step(std::int64_t second, const std::vector<long>& factsPerEngine) {
  events_.push_back({Kind::kStep, second, static_cast<std::int64_t>(factsPerEngine.size()), 0});
  values_.insert(values_.end(), factsPerEngine.begin(), factsPerEngine.end());
}

void ObserverLog::retired(long csn) { events_.push_back({Kind::kRetired, csn, 0, 0}); }

// Both are emptied together: tell reads values_ from its start, so values left over would be taken
// for the lists of later events.
void ObserverLog::clear() {
  events_.clear();
  values_.clear();
}

// Walks the events with one cursor through values_. After a batch of 3 CSNs and a step over 2
// engines, the batch takes values 0 to 2 and the step 3 and 4.
void ObserverLog::tell(const std::vector<ReplayObserver*>& observers) const {
  auto value = values_.begin();
  std::vector<long> list;
  const auto takeList = [&](std::int64_t length) {
    list.assign(value, value + length);
    value += length;
  };
  for (const Event& event : events_) {
    switch (event.kind) {
      case Kind::kBatchRead:
        // Taken once per event, before the loop: inside it the cursor would move on for each
        // observer and give them different lists.
        takeList(event.b);
        for (ReplayObserver* observer : observers) observer->onBatchRead(event.a, list);
        break;
      case Kind::kEngineFull:
        for (ReplayObserver* observer : observers) observer->onEngineFull(event.a, event.b);
        break;
      case Kind::kRuleFired:
        for (ReplayObserver* observer : observers) observer->onRuleFired(event.a);
        break;
      case Kind::kMasked:
        for (ReplayObserver* observer : observers) observer->onMasked(event.a, event.b, event.c);
        break;
      case Kind::kLevelChanged:
        for (ReplayObserver* observer : observers) observer->onLevelChanged(event.a);
        break;
      case Kind::kStep:
        takeList(event.b);
        for (ReplayObserver* observer : observers) observer->onStep(event.a, list);
        break;
      case Kind::kRetired:
        for (ReplayObserver* observer : observers) observer->onRetired(event.a);
        break;
    }
  }
}

}  // namespace fmcorr
