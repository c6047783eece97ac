// The stage table.
#include "replay/StageTimes.h"

#include <cstdio>

namespace fmcorr {

namespace {

// Prints the stage table and, below it, the batch latency and the busiest second. One StageTimes
// supplies the stage seconds and the latency figures; the wall time comes from the caller. Each
// line is formatted into a small local buffer and streamed at once, so nothing is kept between
// calls. The figures are read as they stand, so printing belongs after the last stage has added
// its time.
double millis(BatchLatency::Clock::duration spent) {
  return std::chrono::duration<double, std::milli>(spent).count();
}

// Records held for a rule's period come back at a later clock second, by
// design: they are no batch's latency, and the table says so.
void printLatency(std::ostream& out, const BatchLatency& latency) {
  const BatchLatency::Percentiles figures = latency.percentiles();
  // snprintf gets the buffer's size, so an overlong line would be cut rather than run past the
  // end.
  char line[160];
  std::snprintf(line, sizeof line,
                "latency   milliseconds  %zu batches, product entry to records handed back\n",
                figures.batches);
  out << line;
  const struct {
    const char* name;
    BatchLatency::Clock::duration spent;
  } rows[] = {{"p50", figures.p50}, {"p99", figures.p99}, {"max", figures.max}};
  for (const auto& row : rows) {
    std::snprintf(line, sizeof line, "%-10s %9.3f\n", row.name, millis(row.spent));
    out << line;
  }
  out << "(records held for a rule's period come back later and are in no batch's figure)\n";
  const BatchLatency::BusiestSecond busiest = latency.busiest();
  // A negative second marks that there is no busiest second, so the row is left out instead of
  // printing zeros.
  if (busiest.second < 0) return;
  std::snprintf(line, sizeof line,
                "%-10s %9.3f  second %lld: %zu alarms in %zu batches, first in to last out\n", "busiest",
                millis(busiest.wall), static_cast<long long>(busiest.second), busiest.alarms,
                busiest.batches);
  out << line;
}

}  // namespace

void printStageTimes(std::ostream& out, const StageTimes& times, bool threaded, double wallSeconds) {
  struct Row {
    const char* name;
    Stage stage;
    const char* thread;
  };
  // The rows follow the order of the stages. Only the check keeps its thread text whatever
  // `threaded` says.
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
  // Stages on different threads can overlap, so with `threaded` the rows above need not add up to
  // this figure.
  std::snprintf(line, sizeof line, "%-10s %9.3f\n", "wall", wallSeconds);
  out << line;
  printLatency(out, times.latency());
}

}  // namespace fmcorr
