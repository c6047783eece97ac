// What a replay made of each alarm, read from its results file, and each
// expectation of a rule test checked against it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "TestFile.h"

namespace fmcorr {

// An alarm's own record (a fault's, never the clear record settlement adds
// under the same CSN), or its discarded line.
struct AlarmOutcome {
  bool discarded = false;
  std::vector<long> roots;  // sorted
  long level = -1;
  std::string corrId;
  std::int64_t atMillis = 0;
  std::vector<long> rules;  // sorted, each once
  bool clearAdded = false;  // settlement added a clear record for it
  bool handedBack = false;  // an own record or a discarded line was written
};

class ReplayOutcomes {
 public:
  // False with `error` when the file cannot be read or a line is not a record.
  bool read(const std::string& path, std::string& error);
  const AlarmOutcome* find(long csn) const;
  // The CSNs whose own record holds this correlation ID, sorted.
  std::vector<long> group(const std::string& corrId) const;

 private:
  std::map<long, AlarmOutcome> outcomes_;
  std::map<std::string, std::vector<long>> groups_;
};

struct CaseFailure {
  int line = 0;
  long csn = 0;
  std::string key;
  std::string expected;
  std::string got;
};

// The expectations of `testCase` that the results do not meet, in the order written.
std::vector<CaseFailure> checkCase(const TestCase& testCase, const TestInput& input,
                                   const ReplayOutcomes& results);

}  // namespace fmcorr
