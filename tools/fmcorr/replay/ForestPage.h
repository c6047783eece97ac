// A page that lists the largest trees of the replay's forest within limits
// of roots and bytes (the report's), as ForestKeeper feeds it: each alarm of
// the forest as it is handed back, and each tree the keeper drops because
// the page could not list it. Called on the thread the keeper hears the
// replay on (the writer's side).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "host/AlmRecord.h"

namespace fmcorr {

class ForestPage {
 public:
  virtual ~ForestPage() = default;

  // The most roots the page lists, and the most bytes of data its listed alarms take.
  virtual std::size_t rootsListed() const = 0;
  virtual std::size_t listedDataBytes() const = 0;

  // A record handed back that has a root or is a root, at the clock time in milliseconds.
  virtual void onForestAlarm(const Korvufm::AlmRecord_t& record, std::int64_t handedBackMillis) = 0;
  // The bytes the page's listing of the complete tree under `root` (in
  // `children`) takes when no limit cuts it short.
  virtual std::size_t listedBytes(long root, const std::map<long, std::set<long>>& children) const = 0;
  // The complete tree under `root` (in `children`, its rules in `maskedBy`)
  // is dropped: it is counted with the roots not listed.
  virtual void onTreeDropped(long root, const std::map<long, std::set<long>>& children,
                             const std::map<std::pair<long, long>, long>& maskedBy) = 0;
  // An alarm of a dropped tree that no tree kept holds: forgotten, but still
  // counted under `rule` when it was masked (rule 0: a root, or not known).
  virtual void forget(long csn, bool masked, long rule) = 0;
};

}  // namespace fmcorr
