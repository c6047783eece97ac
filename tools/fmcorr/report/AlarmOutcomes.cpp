// Every alarm's outcome, kept as it happens and written as columns.
#include "report/AlarmOutcomes.h"

#include <algorithm>
#include <numeric>

namespace fmcorr {

using Json = nlohmann::json;

void AlarmOutcomes::onRead(long csn, std::int64_t second) {
  if (!indexOf_.emplace(csn, alarms_.size()).second) return;
  alarms_.push_back({csn, second, -1, 0});
}

AlarmOutcomes::Alarm* AlarmOutcomes::find(long csn) {
  auto found = indexOf_.find(csn);
  return found == indexOf_.end() ? nullptr : &alarms_[found->second];
}

void AlarmOutcomes::flag(long csn, unsigned flag) {
  if (Alarm* alarm = find(csn)) alarm->flags |= flag;
}

void AlarmOutcomes::onMasked(long root, long csn, long rule) {
  Alarm* alarm = find(csn);
  if (!alarm) return;
  alarm->flags |= kMasked;
  masks_.push_back({csn, root, rule});
}

void AlarmOutcomes::onHandedBack(long csn, std::int64_t atMillis) {
  Alarm* alarm = find(csn);
  if (!alarm || (alarm->flags & kHandedBack)) return;
  alarm->flags |= kHandedBack;
  if (alarm->doneMillis < 0) alarm->doneMillis = atMillis;
}

void AlarmOutcomes::onDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  Alarm* alarm = find(csn);
  if (!alarm) return;
  alarm->flags |= kDiscarded;
  if (alarm->doneMillis < 0) alarm->doneMillis = atMillis;
  discardRules_[csn] = rules;
}

Json AlarmOutcomes::pageData(std::size_t most) const {
  std::vector<std::size_t> order(alarms_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return alarms_[a].csn < alarms_[b].csn; });
  if (order.size() > most) order.resize(most);

  // Deltas keep the columns short: CSNs mostly follow one another, and
  // alarms of neighbouring CSNs mostly arrive in the same second.
  std::vector<long> csn, after;
  std::vector<std::int64_t> arrived;
  std::string code;
  csn.reserve(order.size());
  arrived.reserve(order.size());
  after.reserve(order.size());
  code.reserve(order.size());
  std::unordered_map<long, std::size_t> heldAt;
  long lastCsn = 0;
  std::int64_t lastArrived = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Alarm& alarm = alarms_[order[i]];
    csn.push_back(alarm.csn - lastCsn);
    arrived.push_back(alarm.arrived - lastArrived);
    lastCsn = alarm.csn;
    lastArrived = alarm.arrived;
    after.push_back(alarm.doneMillis < 0 ? -1
                                         : static_cast<long>(std::max<std::int64_t>(
                                               0, alarm.doneMillis / 1000 - alarm.arrived)));
    code.push_back(static_cast<char>('A' + alarm.flags));
    if (alarm.flags & (kMasked | kDiscarded)) heldAt.emplace(alarm.csn, i);
  }

  std::vector<Mask> masks;
  for (const Mask& mask : masks_) {
    if (heldAt.count(mask.csn)) masks.push_back(mask);
  }
  std::stable_sort(masks.begin(), masks.end(), [](const Mask& a, const Mask& b) { return a.csn < b.csn; });
  Json maskRows = Json::array();
  std::size_t lastIndex = 0;
  for (const Mask& mask : masks) {
    const std::size_t index = heldAt[mask.csn];
    maskRows.push_back({index - lastIndex, mask.csn - mask.root, mask.rule});
    lastIndex = index;
  }

  std::vector<std::pair<std::size_t, const std::vector<long>*>> discards;
  for (const auto& discard : discardRules_) {
    auto held = heldAt.find(discard.first);
    if (held != heldAt.end()) discards.emplace_back(held->second, &discard.second);
  }
  std::sort(discards.begin(), discards.end());
  Json discardRows = Json::array();
  lastIndex = 0;
  for (const auto& discard : discards) {
    discardRows.push_back({discard.first - lastIndex, *discard.second});
    lastIndex = discard.first;
  }

  return {{"count", alarms_.size()},
          {"held", order.size()},
          {"lastCsn", order.empty() ? Json(nullptr) : Json(lastCsn)},
          {"csn", csn},
          {"code", code},
          {"arrived", arrived},
          {"after", after},
          {"masks", maskRows},
          {"discards", discardRows}};
}

}  // namespace fmcorr
