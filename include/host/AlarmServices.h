// Small FM server services on alarm records: persistence settings, clear
// matching, the correlated flag, the level table, and the CSN list helpers.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/AlmRecord.h"

namespace Korvufm {

// Alarm persistence: the style (0 = discarded alarms are not persisted) and
// the persist flag each record carries.
class CAlmPersistSettingMgr {
 public:
  static CAlmPersistSettingMgr* Instance();
  int GetPersistStyle() const { return style_.load(); }
  void setPersistStyle(int style) { style_.store(style); }
  // A null handle has no flag.
  static bool IsAlarmHasPersistFlag(const AlmHandle& alarm);
  // A null handle is left alone.
  static void SetPersistFlag(const AlmHandle& alarm, int flag);

 private:
  CAlmPersistSettingMgr() = default;
  std::atomic<int> style_{0};
};

struct FMNameValue_t {
  std::string name;
  std::string value;
};

inline bool operator==(const FMNameValue_t& a, const FMNameValue_t& b) {
  return a.name == b.name && a.value == b.value;
}

class XRFMAlarmDefineUtil {
 public:
  static constexpr const char* kMatchName = "faultKey";
  // The alarm's clear-match entry: name kMatchName and a value that names the
  // fault, "<NE FDN>|<FDN>|<group>|<alarm ID>|<location>" with "|" and "\" in
  // the texts escaped by "\". Faults that a clear would clear share the value;
  // the CSN is not part of it. 0, or -1 (and both texts empty) for a null handle.
  static int CreateAlmMatchInfo(const AlmHandle& alarm, std::string& name, std::string& value);
};

// Clear matching: keeps the events it is given, newest last, up to a bound.
class CFMClearMatchMgr {
 public:
  static constexpr std::size_t kKeptEvents = 100000;
  using Event = std::pair<int, std::list<FMNameValue_t>>;

  static CFMClearMatchMgr* instance();
  // Returns 0.
  int processEvent(int event, const std::list<FMNameValue_t>& entries);
  // The same, taking the entries over instead of copying them.
  int processEvent(int event, std::list<FMNameValue_t>&& entries);
  // The kept events, oldest first (at most kKeptEvents; older ones are dropped).
  std::vector<Event> events() const;
  // Events given since the last clear(), the dropped ones included.
  std::size_t totalEvents() const;
  void clear();

 private:
  CFMClearMatchMgr() = default;
  mutable std::mutex mutex_;  // guards both members
  std::deque<Event> events_;
  std::size_t total_ = 0;
};

// Marks both records as correlated; a null handle is skipped.
void setCorrelativeFlag(AlmHandle root, AlmHandle child);

// Decimal numbers separated by `sep` (surrounding blanks allowed, a sign too);
// empty items and items that are not a number in range are skipped. An empty
// `sep` reads the whole text as one item. The result is the count added to
// `out`, which is not emptied first (for a set: the numbers that were new).
int String2LongSet(const std::string& text, const std::string& sep, std::set<long>& out);
int String2LongList(const std::string& text, const std::string& sep, std::list<long>& out);
int String2LongVector(const std::string& text, const std::string& sep, std::vector<long>& out);
// "10,20,30": ascending, comma-separated; an empty set gives "". `out` is replaced.
void Set2String(const std::set<long>& set, std::string& out);

// The alarm level table.
class CRecStringMap {
 public:
  static constexpr char kDefaultAlmLevelMin = 1;
  static CRecStringMap* Instance();
  // The most severe level (the smallest number).
  char getAlmLevelMin() const { return levelMin_.load(); }
  void setAlmLevelMin(char level) { levelMin_.store(level); }

 private:
  CRecStringMap() = default;
  std::atomic<char> levelMin_{kDefaultAlmLevelMin};
};

}  // namespace Korvufm
