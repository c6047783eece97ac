/*
 * Keeps the table of change classes and decides which class a changed record falls in. The table
 * is built on first use and serves the lookup by class, the lookup by word and the word list
 * alike, so help, refusals and report share one set of words. Its rows must stand in the order of
 * the enum's values, because a class is turned into its row by position.
 */
#include "diff/DiffClass.h"

namespace fmcorr {

const std::vector<ChangeClassInfo>& changeClasses() {
  static const std::vector<ChangeClassInfo> classes = {
      {ChangeClass::kNowDiscarded, "now-discarded", "handed back -> discarded"},
      {ChangeClass::kNowHandedBack, "now-handed-back", "discarded -> handed back"},
      {ChangeClass::kNowUnmasked, "now-unmasked", "masked -> not masked"},
      {ChangeClass::kNowMasked, "now-masked", "not masked -> masked"},
      {ChangeClass::kRoots, "roots", "masked under other roots"},
      {ChangeClass::kLevel, "level", "level changed"},
      {ChangeClass::kGroup, "group", "correlation group changed"},
      {ChangeClass::kClearAdded, "clear", "clear record added at settlement, or no longer"},
      {ChangeClass::kTiming, "timing", "hand-back time only"},
      {ChangeClass::kOther, "other", "handed back by one replay only"},
  };
  return classes;
}

const ChangeClassInfo& changeClassInfo(ChangeClass changeClass) {
  // The enum value is the row index and nothing checks it: kLevel has value 5 and must be the
  // sixth row.
  return changeClasses()[static_cast<std::size_t>(changeClass)];
}

// An exact, case-sensitive match; `changeClass` is left untouched when no row has the word.
bool changeClassByWord(const std::string& word, ChangeClass& changeClass) {
  for (const ChangeClassInfo& info : changeClasses()) {
    if (word == info.word) {
      changeClass = info.changeClass;
      return true;
    }
  }
  return false;
}

std::string changeClassWords() {
  std::string words;
  for (const ChangeClassInfo& info : changeClasses())
    words += (words.empty() ? "" : ", ") + std::string(info.word);
  return words;
}

// The order of the tests is the order of importance, and the first that holds wins: a record both
// newly masked and at another level returns kNowMasked, never kLevel.
ChangeClass classifyRecord(RecordRole role, const ResultRecord* was, const ResultRecord* is) {
  // A clear present on one side only gets its own class here, before the general test for a
  // missing record would call it kOther. A clear added by both replays goes on to the tests below.
  if (role == RecordRole::kClearAdded && (!was || !is)) return ChangeClass::kClearAdded;
  if (!was || !is) return ChangeClass::kOther;
  if (!was->discarded && is->discarded) return ChangeClass::kNowDiscarded;
  if (was->discarded && !is->discarded) return ChangeClass::kNowHandedBack;
  if (was->discarded) return ChangeClass::kTiming;  // discarded by both, at another time
  const bool wasMasked = !was->rootCsns.empty(), isMasked = !is->rootCsns.empty();
  if (wasMasked && !isMasked) return ChangeClass::kNowUnmasked;
  if (!wasMasked && isMasked) return ChangeClass::kNowMasked;
  if (was->rootCsns != is->rootCsns || was->roots != is->roots) return ChangeClass::kRoots;
  if (was->level != is->level) return ChangeClass::kLevel;
  if (was->corrId != is->corrId) return ChangeClass::kGroup;
  return ChangeClass::kTiming;
}

}  // namespace fmcorr
