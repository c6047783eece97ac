// Persistence settings, clear matching, the correlated flag, the level table
// and the CSN list helpers.
#include "host/AlarmServices.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace Korvufm {

namespace {

// Parses separated number lists into sets or lists, and holds small process-wide services for
// alarm flags and clear matching. Both list helpers go through forEachNumber, which cuts the text
// at the separator, lets parseLong judge each piece and passes on the good ones. For clear
// matching, CreateAlmMatchInfo turns an alarm into one name and value pair, and processEvent keeps
// a bounded record of the events it receives.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One item as a number; false for an empty or malformed item or one out of range.
bool parseLong(const std::string& text, std::size_t begin, std::size_t end, long& value) {
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  if (begin == end) return false;
  // Plain digits, too few to overflow (the usual CSN): read in place.
  constexpr std::size_t kSafeDigits = 18;
  if (end - begin <= kSafeDigits &&
      std::all_of(text.begin() + begin, text.begin() + end, [](char c) { return c >= '0' && c <= '9'; })) {
    long digits = 0;
    for (std::size_t at = begin; at < end; ++at) digits = digits * 10 + (text[at] - '0');
    value = digits;
    return true;
  }
  const std::string item = text.substr(begin, end - begin);
  // strtol would take leading blanks after a sign and a lone sign as 0.
  const std::size_t firstDigit = (item[0] == '-' || item[0] == '+') ? 1 : 0;
  if (firstDigit >= item.size() || item[firstDigit] < '0' || item[firstDigit] > '9') return false;
  errno = 0;
  char* stop = nullptr;
  const long parsed = std::strtol(item.c_str(), &stop, 10);
  if (errno == ERANGE || *stop != '\0') return false;
  value = parsed;
  return true;
}

// Calls take(number) for every good item of `text`, in order.
template <class Take>
void forEachNumber(const std::string& text, const std::string& sep, Take take) {
  long value = 0;
  // Without a separator the whole text is one item. Searching for an empty separator would match
  // at once and never advance begin.
  if (sep.empty()) {
    if (parseLong(text, 0, text.size(), value)) take(value);
    return;
  }
  std::size_t begin = 0;
  // The bound includes text.size(), so a trailing separator gives one last empty item, which
  // parseLong refuses. With ",", the text "1,,x,3" yields 1 and 3.
  while (begin <= text.size()) {
    std::size_t end = text.find(sep, begin);
    if (end == std::string::npos) end = text.size();
    if (parseLong(text, begin, end, value)) take(value);
    begin = end + sep.size();
  }
}

bool needsEscape(char c) { return c == '|' || c == '\\'; }

// Most texts have nothing to escape: those are appended whole.
void appendEscaped(std::string& out, const std::string& text) {
  if (std::none_of(text.begin(), text.end(), needsEscape)) {
    out += text;
    return;
  }
  for (char c : text) {
    if (needsEscape(c)) out += '\\';
    out += c;
  }
}

}  // namespace

CAlmPersistSettingMgr* CAlmPersistSettingMgr::Instance() {
  static CAlmPersistSettingMgr* const instance = new CAlmPersistSettingMgr;
  return instance;
}

bool CAlmPersistSettingMgr::IsAlarmHasPersistFlag(const AlmHandle& alarm) {
  return !alarm.isNull() && alarm->getPersistFlag() != 0;
}

void CAlmPersistSettingMgr::SetPersistFlag(const AlmHandle& alarm, int flag) {
  if (!alarm.isNull()) alarm->setPersistFlag(flag);
}

int XRFMAlarmDefineUtil::CreateAlmMatchInfo(const AlmHandle& alarm, std::string& name, std::string& value) {
  name.clear();
  value.clear();
  if (alarm.isNull()) return -1;
  const AlmRecord_t& record = *alarm;
  name = kMatchName;
  value.reserve(record.strNeFdn.size() + record.strFdn.size() + record.strLocation.size() + 32);
  appendEscaped(value, record.strNeFdn);
  value += '|';
  appendEscaped(value, record.strFdn);
  value += '|';
  value += std::to_string(record.getGroupId());
  value += '|';
  value += std::to_string(record.getAlarmId());
  value += '|';
  appendEscaped(value, record.strLocation);
  return 0;
}

CFMClearMatchMgr* CFMClearMatchMgr::instance() {
  static CFMClearMatchMgr* const instance = new CFMClearMatchMgr;
  return instance;
}

int CFMClearMatchMgr::processEvent(int event, const std::list<FMNameValue_t>& entries) {
  return processEvent(event, std::list<FMNameValue_t>(entries));
}

int CFMClearMatchMgr::processEvent(int event, std::list<FMNameValue_t>&& entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.size() >= kKeptEvents) events_.pop_front();
  events_.emplace_back(event, std::move(entries));
  ++total_;
  return 0;
}

std::vector<CFMClearMatchMgr::Event> CFMClearMatchMgr::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<Event>(events_.begin(), events_.end());
}

std::size_t CFMClearMatchMgr::totalEvents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

void CFMClearMatchMgr::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
  total_ = 0;
}

void setCorrelativeFlag(AlmHandle root, AlmHandle child) {
  if (!root.isNull()) root->setCorrelative(true);
  if (!child.isNull()) child->setCorrelative(true);
}

int String2LongSet(const std::string& text, const std::string& sep, std::set<long>& out) {
  int added = 0;
  forEachNumber(text, sep, [&](long v) {
    // Counts only values new to the set, so duplicates in the text or already in out add nothing.
    if (out.insert(v).second) ++added;
  });
  return added;
}

int String2LongList(const std::string& text, const std::string& sep, std::list<long>& out) {
  int added = 0;
  forEachNumber(text, sep, [&](long v) {
    out.push_back(v);
    ++added;
  });
  return added;
}

int String2LongVector(const std::string& text, const std::string& sep, std::vector<long>& out) {
  const std::size_t before = out.size();
  forEachNumber(text, sep, [&](long v) { out.push_back(v); });
  return static_cast<int>(out.size() - before);
}

void Set2String(const std::set<long>& set, std::string& out) {
  out.clear();
  for (long v : set) {
    // Relies on out having been cleared: the set {3, -1} gives "-1,3".
    if (!out.empty()) out += ',';
    out += std::to_string(v);
  }
}

CRecStringMap* CRecStringMap::Instance() {
  static CRecStringMap* const instance = new CRecStringMap;
  return instance;
}

}  // namespace Korvufm
