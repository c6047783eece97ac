// Times a scope and traces, at level 2 of module 16, how long it took and
// how many items it handled: "<name> took <ms> ms for <count> items".
#pragma once

#include <chrono>
#include <string>

namespace Korvufm {

class CCalculateTime {
 public:
  CCalculateTime(const char* name, long count);
  ~CCalculateTime();
  void setCount(long count) { m_count = count; }
  long elapsedMs() const;

  CCalculateTime(const CCalculateTime&) = delete;
  CCalculateTime& operator=(const CCalculateTime&) = delete;

 private:
  std::string m_name;
  long m_count;
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace Korvufm
