// Every alarm's outcome, kept as it happens and written as columns.
#include "report/AlarmOutcomes.h"

#include <algorithm>
#include <numeric>

namespace fmcorr {

using Json = nlohmann::json;

// Keeps one entry per alarm read, with its flags and times, and packs them all into compact
// columns for the report page. A read creates the entry and the index by CSN; later events find it
// there and are ignored for a CSN never read. Masks and the rules behind discards are stored
// apart, since few fields fit every alarm, and are joined to the alarms' rows only in pageData.
// Reads must therefore come before the other events of the same alarm.
void AlarmOutcomes::onRead(long csn, std::int64_t second) {
  // The index stored is the place the entry is about to take, so the push below must follow
  // directly.
  if (!indexOf_.emplace(csn, alarms_.size()).second) return;
  alarms_.push_back({csn, second, -1, 0});
}

AlarmOutcomes::Alarm* AlarmOutcomes::find(long csn) {
  // The pointer returned goes into a vector and is good only until the next onRead, which may move
  // the entries.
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
  // An alarm masked under several roots gets one entry for each, while its flag is set just once.
  masks_.push_back({csn, root, rule});
}

void AlarmOutcomes::onHandedBack(long csn, std::int64_t atMillis) {
  Alarm* alarm = find(csn);
  if (!alarm || (alarm->flags & kHandedBack)) return;
  alarm->flags |= kHandedBack;
  // A time already set by a discard stays, so the first of the two events decides the time.
  if (alarm->doneMillis < 0) alarm->doneMillis = atMillis;
}

void AlarmOutcomes::onDiscarded(long csn, std::int64_t atMillis, const std::vector<long>& rules) {
  Alarm* alarm = find(csn);
  if (!alarm) return;
  alarm->flags |= kDiscarded;
  if (alarm->doneMillis < 0) alarm->doneMillis = atMillis;
  discardRules_[csn] = rules;
}

namespace {

// Numbers joined by commas in one JSON string: a column of a million numbers
// costs the page its digits, and the program no element of a JSON array each.
class Column {
 public:
  void add(long long number) {
    if (!text_.empty()) text_ += ',';
    text_ += std::to_string(number);
  }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace

Json AlarmOutcomes::pageData(std::size_t most) const {
  std::vector<std::size_t> order(alarms_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return alarms_[a].csn < alarms_[b].csn; });
  // The cut comes after the sort, so the lowest CSNs are the ones kept. "count" below still gives
  // all alarms read.
  if (order.size() > most) order.resize(most);

  // Deltas keep the columns short: CSNs mostly follow one another, and
  // alarms of neighbouring CSNs mostly arrive in the same second.
  Column csn, arrived, after;
  std::string code;
  code.reserve(order.size());
  std::unordered_map<long, std::size_t> heldAt;  // the masked and discarded alarms' rows
  long lastCsn = 0;
  std::int64_t lastArrived = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Alarm& alarm = alarms_[order[i]];
    // CSNs 100, 101 and 105 are written as 100,1,4, because lastCsn starts at 0.
    csn.add(alarm.csn - lastCsn);
    arrived.add(alarm.arrived - lastArrived);
    lastCsn = alarm.csn;
    lastArrived = alarm.arrived;
    // Whole seconds from arrival: arrived at 50 and done at 53400 ms gives 53 - 50 = 3. The floor
    // of 0 keeps -1 free for alarms neither handed back nor discarded.
    after.add(alarm.doneMillis < 0 ? -1 : std::max<std::int64_t>(0, alarm.doneMillis / 1000 - alarm.arrived));
    // Handed back and masked is 1 + 2, hence 'D'. All five flags make 31, which still fits one
    // ASCII character; a further flag of 32 could pass the end of ASCII.
    code.push_back(static_cast<char>('A' + alarm.flags));
    if (alarm.flags & (kMasked | kDiscarded)) heldAt.emplace(alarm.csn, i);
  }

  std::vector<std::pair<std::size_t, const Mask*>> masks;
  for (const Mask& mask : masks_) {
    auto held = heldAt.find(mask.csn);
    // Masks of alarms beyond the cut have no row and are left out.
    if (held != heldAt.end()) masks.emplace_back(held->second, &mask);
  }
  // Stable, so several masks of one alarm stay in the order they were reported.
  std::stable_sort(masks.begin(), masks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Column maskRows;
  std::size_t lastIndex = 0;
  for (const auto& mask : masks) {
    // A second mask of the same alarm has a row delta of 0. Row 2 with CSN 105 under 100 by rule
    // 7, coming first, is written as 2,5,7.
    maskRows.add(static_cast<long long>(mask.first - lastIndex));
    maskRows.add(mask.second->csn - mask.second->root);
    maskRows.add(mask.second->rule);
    lastIndex = mask.first;
  }

  std::vector<std::pair<std::size_t, const std::vector<long>*>> discards;
  for (const auto& discard : discardRules_) {
    auto held = heldAt.find(discard.first);
    if (held != heldAt.end()) discards.emplace_back(held->second, &discard.second);
  }
  // The hash map has no useful order, and the deltas below need rising rows. Each CSN has one row,
  // so the pointers in the pairs never decide the order.
  std::sort(discards.begin(), discards.end());
  Column discardRows;
  lastIndex = 0;
  for (const auto& discard : discards) {
    discardRows.add(static_cast<long long>(discard.first - lastIndex));
    // The number of rules goes before them so that a reader knows where the next alarm begins.
    discardRows.add(static_cast<long long>(discard.second->size()));
    for (long rule : *discard.second) discardRows.add(rule);
    lastIndex = discard.first;
  }

  return {{"count", alarms_.size()},
          {"held", order.size()},
          {"lastCsn", order.empty() ? Json(nullptr) : Json(lastCsn)},
          {"csn", std::move(csn.text())},
          {"code", std::move(code)},
          {"arrived", std::move(arrived.text())},
          {"after", std::move(after.text())},
          {"masks", std::move(maskRows.text())},
          {"discards", std::move(discardRows.text())}};
}

}  // namespace fmcorr
