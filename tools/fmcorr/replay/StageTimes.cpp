// The stage table.
#include "replay/StageTimes.h"

#include <cstdio>

namespace fmcorr {

void printStageTimes(std::ostream& out, const StageTimes& times, bool threaded, double wallSeconds) {
  struct Row {
    const char* name;
    Stage stage;
    const char* thread;
  };
  const Row rows[] = {
      {"check", Stage::kCheck, "before the replay"},
      {"read", Stage::kRead, threaded ? "reader" : "main"},
      {"correlate", Stage::kCorrelate, threaded ? "correlation" : "main"},
      {"settle", Stage::kSettle, threaded ? "correlation" : "main"},
      {"store", Stage::kStore, threaded ? "correlation" : "main"},
      {"write", Stage::kWrite, threaded ? "writer" : "main"},
  };
  char line[96];
  out << "stage        seconds  thread\n";
  for (const Row& row : rows) {
    std::snprintf(line, sizeof line, "%-10s %9.3f  %s\n", row.name, times.seconds(row.stage), row.thread);
    out << line;
  }
  std::snprintf(line, sizeof line, "%-10s %9.3f\n", "wall", wallSeconds);
  out << line;
}

}  // namespace fmcorr
