// The classes `fmcorr diff` sorts changed alarms into, most important first,
// and the word each is asked for by (`--only WORD`, the page's tabs). Any
// thread; the table is constant.
#pragma once

#include <string>
#include <vector>

#include "common/ReplayResults.h"

namespace fmcorr {

// In order of importance: an alarm changed in several ways is classed by the
// first that applies, so that each alarm is counted once.
enum class ChangeClass {
  kNowDiscarded,   // handed back -> discarded
  kNowHandedBack,  // discarded -> handed back
  kNowUnmasked,    // masked -> not masked
  kNowMasked,      // not masked -> masked
  kRoots,          // masked under other roots
  kLevel,          // handed back at another level
  kGroup,          // another correlation ID
  kClearAdded,     // the clear record settlement adds: added or no longer
  kTiming,         // only the time it was handed back
  kOther,          // a record written by one replay only
};

struct ChangeClassInfo {
  ChangeClass changeClass;
  const char* word;   // "now-discarded"
  const char* title;  // "handed back -> discarded"
};

// Every class, most important first.
const std::vector<ChangeClassInfo>& changeClasses();
const ChangeClassInfo& changeClassInfo(ChangeClass changeClass);
// False when `word` names no class.
bool changeClassByWord(const std::string& word, ChangeClass& changeClass);
// "now-discarded, now-handed-back, ..." for help and refusals.
std::string changeClassWords();

// The most important way one record changed from `was` to `is` (either may
// be null: no such record). Only for records that differ.
ChangeClass classifyRecord(RecordRole role, const ResultRecord* was, const ResultRecord* is);

}  // namespace fmcorr
