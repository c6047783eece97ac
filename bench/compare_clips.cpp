// vt_compare_clips: our rule engine against CLIPS 6.30 on the same workload.
// For each scale it prints facts per second of our engine and of CLIPS (rules
// in join form and in test form), the ratio, and the firing counts. The
// counts, and a digest of which alarms were removed, must agree: a
// disagreement is a matching fault in one of the engines and makes the
// program exit 1. Then the engine memory per fact of our engine. Then the
// same, side by side, on the rule-set-shaped workload (RuleSets.h), with the
// matches each engine built per inserted fact.
//
//   vt_compare_clips [--reps N] [--quick] [--workload light|rulesets|all]
//     --reps N    runs per engine and scale, the median is shown (default 5)
//     --quick     one run, up to 6,000 held (where rules fire by the hundred,
//                 unlike at 1,000), rule sets at 1,000 held only: a quick
//                 cross-check for CI
//     --workload  light: the first workload only; rulesets: the second only;
//                 all (default): both
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ClipsBench.h"
#include "HeapCounter.h"
#include "RuleSets.h"
#include "VtBench.h"
#include "Workload.h"

namespace {

using bench::RunResult;

// One measuring point: `held` is the number of facts each run builds up to and also sets the
// stream length, and `rules` is how many rules are generated. The pair also serves as the key by
// which find() looks up a finished row.
struct Scale {
  std::size_t held;
  int rules;
};

// Runs of one engine at one scale.
struct Measured {
  RunResult first;              // counts of the first run
  std::vector<double> seconds;  // every run's time
  bool steady = true;           // every run counted the same as the first
  // Sorts a copy, so `seconds` keeps the order of the runs. An even count takes the mean of the
  // two middle times: 1, 2, 4 and 9 s give (2 + 4) / 2 = 3 s. Needs at least one run, since with
  // none there is no middle element to read; main refuses --reps below 1.
  double median() const {
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
  // Divides the first run's count by the median time of all runs, which is a true rate only while
  // `steady` holds and each run inserted the same number.
  double factsPerSecond() const { return static_cast<double>(first.inserted) / median(); }
  double nanosPerFact() const { return median() * 1e9 / static_cast<double>(first.inserted); }
  // Relative to the median, so that scales of different length compare: 0.9, 1.0 and 1.2 s give
  // 0.3 / 1.0, shown as 30%. A single run gives 0.
  double spread() const {
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    return (*high - *low) / median();
  }
  void add(const RunResult& r) {
    // The emptiness test must come before the push_back below, as it is what marks the first run.
    // That run is then compared with itself, so `steady` can turn false from the second run on,
    // and it never turns true again.
    if (seconds.empty()) first = r;
    steady = steady && r.inserted == first.inserted && r.fired == first.fired && r.held == first.held &&
             r.removedDigest == first.removedDigest;
    seconds.push_back(r.seconds);
  }
};

struct Row {
  Scale scale;
  Measured vt, join, test;
  // Compares the first runs of the engines and relies on `steady` to extend the result to the
  // later ones. Without it, a deviation in a later repetition would pass unseen. The held count is
  // checked between runs of one engine but not between engines.
  bool agree() const {
    auto same = [this](const Measured& o) {
      return o.steady && o.first.inserted == vt.first.inserted && o.first.fired == vt.first.fired &&
             o.first.removedDigest == vt.first.removedDigest;
    };
    return vt.steady && same(join) && same(test);
  }
};

// The engines take turns within each repetition, so that a slower spell of
// the machine weighs on all three alike.
Row measureScale(const Scale& scale, int reps) {
  // Rules and alarms are made once per scale and shared by the three engines and all repetitions,
  // so differing counts cannot come from differing input.
  const std::vector<bench::RuleShape> rules = bench::makeRules(scale.rules);
  const std::vector<bench::Alarm> alarms = bench::makeAlarms(bench::streamLength(scale.held));
  // Builds a new engine on each call, so no facts of an earlier run are left in it.
  auto clips = [&](bench::ClipsForm form) {
    bench::ClipsBench engine(rules, form);
    return engine.run(alarms, scale.held);
  };
  Row row{scale, {}, {}, {}};
  for (int k = 0; k < reps; ++k) {
    {
      bench::VtBench engine(rules);
      // The facts are made anew for each repetition, because the rules free the ones they remove
      // during a run. The enclosing block ends the life of engine and facts before CLIPS takes its
      // turn.
      auto facts = bench::makeFacts(alarms);
      row.vt.add(engine.run(facts, scale.held));
    }
    row.join.add(clips(bench::ClipsForm::Join));
    row.test.add(clips(bench::ClipsForm::Test));
  }
  return row;
}

void printHeader(int reps) {
  // The column widths here and in printRow belong together; change them in both or the table loses
  // its alignment.
  std::printf(
      "Facts per second, median of %d run%s; each run inserts alarms in batches of %zu with a Shoot\n"
      "(CLIPS: Run) after each until the engine holds the given number. Our engine: InsertElement + Shoot\n"
      "on built fact objects; CLIPS: EnvCreateFact + slots + EnvAssert + EnvRun. 'spread': (slowest -\n"
      "fastest run) / median of our engine. 'check': firings and removed alarms the same in all three.\n\n",
      reps, reps == 1 ? "" : "s", bench::kBatch);
  std::printf("%6s %5s %8s | %10s %7s %6s | %10s %10s | %7s | %6s %6s %6s | %s\n", "held", "rules",
              "inserted", "vt fact/s", "ns/fact", "spread", "clips join", "clips test", "vt/join", "fired",
              "join", "test", "check");
  std::printf("%s\n", std::string(116, '-').c_str());
}

void printRow(const Row& r) {
  std::printf("%6zu %5d %8zu | %10.0f %7.0f %5.0f%% | %10.0f %10.0f | %6.1fx | %6llu %6llu %6llu | %s\n",
              r.scale.held, r.scale.rules, r.vt.first.inserted, r.vt.factsPerSecond(), r.vt.nanosPerFact(),
              r.vt.spread() * 100, r.join.factsPerSecond(), r.test.factsPerSecond(),
              r.vt.factsPerSecond() / r.join.factsPerSecond(),
              static_cast<unsigned long long>(r.vt.first.fired),
              static_cast<unsigned long long>(r.join.first.fired),
              static_cast<unsigned long long>(r.test.first.fired), r.agree() ? "agree" : "DISAGREE");
  // Shows the row before the next scale starts, even when stdout is a pipe or a file and therefore
  // fully buffered.
  std::fflush(stdout);
}

// The pointer leads into `rows` and holds until that vector changes. Null means the scale was not
// run, as with 20,000 held under --quick.
const Row* find(const std::vector<Row>& rows, std::size_t held, int rules) {
  for (const Row& r : rows) {
    if (r.scale.held == held && r.scale.rules == rules) return &r;
  }
  return nullptr;
}

// Reports met or missed for information; a missed target does not reach the exit status. Targets
// whose scales were not measured are left out of the list.
void printTargets(const std::vector<Row>& rows) {
  std::printf("\nTargets\n");
  for (std::size_t held : {6000, 20000}) {
    if (const Row* r = find(rows, held, 1000)) {
      const double ratio = r->vt.factsPerSecond() / r->join.factsPerSecond();
      std::printf("  vt >= 5x CLIPS join at %zu x 1000 rules: %.1fx  %s\n", held, ratio,
                  ratio >= 5 ? "met" : "MISSED");
    }
  }
  for (int rules : {100, 1000}) {
    const Row* small = find(rows, 1000, rules);
    const Row* large = find(rows, 20000, rules);
    if (!small || !large) continue;
    // Time per fact, so growth above 1 means a slowdown with size: 3,000 ns at 20,000 held against
    // 1,500 ns at 1,000 is 2.00x and still met.
    const double growth = large->vt.nanosPerFact() / small->vt.nanosPerFact();
    std::printf("  cost per fact at 20000 held <= 2x that at 1000 (%d rules): %.0f / %.0f ns = %.2fx  %s\n",
                rules, large->vt.nanosPerFact(), small->vt.nanosPerFact(), growth,
                growth <= 2 ? "met" : "MISSED");
  }
}

// Engine memory of one run at `scale`, beyond the fact objects: what the heap
// grew by over the run, plus the objects the rules removed (freed during it).
void printMemory(const Scale& scale) {
  const std::vector<bench::RuleShape> rules = bench::makeRules(scale.rules);
  const std::vector<bench::Alarm> alarms = bench::makeAlarms(bench::streamLength(scale.held));

  // Counting starts after the rule shapes and alarms exist, which keeps them out of the figures,
  // and before the facts, whose size is needed below.
  bench::heap::setCounting(true);
  const long long beforeFacts = bench::heap::liveBytes();
  auto facts = bench::makeFacts(alarms);
  const long long factBytes = bench::heap::liveBytes() - beforeFacts;
  // An average over the whole set, because alarms differ in the length of their strings.
  const double perObject = static_cast<double>(factBytes) / static_cast<double>(facts.size());
  const long long beforeRules = bench::heap::liveBytes();
  RunResult r;
  long long ruleBytes = 0, engineBytes = 0, peakBytes = 0;
  {
    bench::VtBench engine(rules);
    const long long beforeRun = bench::heap::liveBytes();
    // What constructing the engine from the rules added to the heap.
    ruleBytes = beforeRun - beforeRules;
    // Must follow the construction, so that the peak belongs to the run and not to building the
    // rules.
    bench::heap::resetPeak();
    r = engine.run(facts, scale.held);
    const double removed = static_cast<double>(r.inserted - r.held);
    // Removed facts were allocated before beforeRun but freed during the run, so they lower the
    // live count and would hide engine memory. With 500 removed at 200 B each, a growth of 900,000
    // B becomes 1,000,000 B.
    engineBytes = bench::heap::liveBytes() - beforeRun + static_cast<long long>(removed * perObject);
    peakBytes = bench::heap::peakBytes() - beforeRun;
  }
  bench::heap::setCounting(false);

  long clipsBytes = 0;
  RunResult c;
  {
    bench::ClipsBench engine(rules, bench::ClipsForm::Join);
    // Read after the rules are loaded, so the difference covers the run alone. It includes the
    // CLIPS facts, unlike the figure of our engine.
    const long before = engine.memoryUsed();
    c = engine.run(alarms, scale.held);
    clipsBytes = engine.memoryUsed() - before;
  }

  const double perFact = static_cast<double>(engineBytes) / static_cast<double>(r.held);
  std::printf("\nMemory at %zu held x %d rules (our engine: C++ heap, counted by operator new)\n", scale.held,
              scale.rules);
  std::printf("  fact object (BenchAlarm and its strings)      %8.0f B per fact\n", perObject);
  std::printf(
      "  engine, beyond the fact objects               %8.0f B per held fact  (%.2f MiB for %zu)  %s\n",
      perFact, static_cast<double>(engineBytes) / (1 << 20), r.held,
      perFact < 1024 ? "target < 1 KiB met" : "target < 1 KiB MISSED");
  std::printf("  heap peak during the run, above its start     %8.2f MiB  (net of the removed facts freed)\n",
              static_cast<double>(peakBytes) / (1 << 20));
  // Spreads the whole construction over the rules, so any fixed cost of an engine is part of this
  // figure.
  std::printf("  compiled rules                                %8.0f B per rule\n",
              static_cast<double>(ruleBytes) / scale.rules);
  std::printf("  CLIPS join form, by its own count, facts incl. %8.0f B per held fact\n",
              static_cast<double>(clipsBytes) / static_cast<double>(c.held));
}

// Runs of one engine at one scale of the rule-set-shaped workload.
struct RuleSetMeasured {
  Measured runs;
  std::uint64_t matches = 0;  // of the first run
  void add(const bench::rulesets::Result& r) {
    // Has to precede runs.add, which fills `seconds` and so ends the state that marks the first
    // run.
    if (runs.seconds.empty()) matches = r.matches;
    runs.add(r.run);
  }
  double matchesPerFact() const {
    return static_cast<double>(matches) / static_cast<double>(runs.first.inserted);
  }
};

struct RuleSetRow {
  Scale scale;
  RuleSetMeasured vt, clips;
  // The match counts are left out on purpose of this check: they are reported as a measure of
  // work, while agreement rests on insertions, firings and removals.
  bool agree() const {
    return vt.runs.steady && clips.runs.steady && vt.runs.first.inserted == clips.runs.first.inserted &&
           vt.runs.first.fired == clips.runs.first.fired &&
           vt.runs.first.removedDigest == clips.runs.first.removedDigest;
  }
};

RuleSetRow measureRuleSets(const Scale& scale, int reps) {
  namespace rs = bench::rulesets;
  const std::vector<rs::Rule> rules = rs::makeRules(scale.rules);
  const std::vector<bench::Alarm> alarms = rs::makeAlarms(rs::streamLength(scale.held));
  RuleSetRow row{scale, {}, {}};
  for (int k = 0; k < reps; ++k) {
    {
      rs::VtRun engine(rules);
      // The alarms come from the rule set generator but have the same type as in the first
      // workload, so the same makeFacts turns them into fact objects.
      auto facts = bench::makeFacts(alarms);
      row.vt.add(engine.run(facts, scale.held));
    }
    rs::ClipsRun engine(rules);
    row.clips.add(engine.run(alarms, scale.held));
  }
  return row;
}

// Returns whether the engines agreed at every scale.
bool runRuleSets(const std::vector<Scale>& scales, int reps) {
  std::printf(
      "\nRule-set-shaped workload: %d alarm kinds (one noisy, 8 %% of the alarms, discarded by a priority-9\n"
      "rule), %d NEs, FDNs of 1 to 3 components; rules masking on equal NE, under a nested FDN (CLIPS: a\n"
      "test function after the NE join) or under a pair of roots on one NE (3 facts), levels set when two\n"
      "roots share an FDN, discards on one NE; a quarter of them name the noisy kind. Median of %d run%s,\n"
      "batches of %zu. 'matches/fact': matches (CLIPS: activations) built per inserted alarm.\n\n",
      bench::rulesets::kKinds, bench::rulesets::kNetworkElements, reps, reps == 1 ? "" : "s", bench::kBatch);
  std::printf("%6s %5s %8s | %10s %10s %7s | %7s %7s | %13s %13s | %s\n", "held", "rules", "inserted",
              "vt fact/s", "clips", "vt/clips", "fired", "clips", "vt match/fact", "clips act/fact", "check");
  std::printf("%s\n", std::string(118, '-').c_str());
  bool agree = true;
  for (const Scale& s : scales) {
    const RuleSetRow r = measureRuleSets(s, reps);
    std::printf("%6zu %5d %8zu | %10.0f %10.0f %6.1fx | %7llu %7llu | %13.1f %13.1f | %s\n", r.scale.held,
                r.scale.rules, r.vt.runs.first.inserted, r.vt.runs.factsPerSecond(),
                r.clips.runs.factsPerSecond(), r.vt.runs.factsPerSecond() / r.clips.runs.factsPerSecond(),
                static_cast<unsigned long long>(r.vt.runs.first.fired),
                static_cast<unsigned long long>(r.clips.runs.first.fired), r.vt.matchesPerFact(),
                r.clips.matchesPerFact(), r.agree() ? "agree" : "DISAGREE");
    std::fflush(stdout);
    // A disagreement is remembered but does not stop the loop, so the remaining scales are still
    // measured and printed.
    agree = agree && r.agree();
    if (s.held == 6000 && s.rules == 1000) {
      const double ratio = r.vt.runs.factsPerSecond() / r.clips.runs.factsPerSecond();
      std::printf("  target: vt >= 10x CLIPS at 6000 x 1000 rules: %.1fx  %s\n", ratio,
                  ratio >= 10 ? "met" : "MISSED");
    }
  }
  return agree;
}

// Status 2 sets a wrong command line apart from status 1, which stands for a disagreement or an
// exception.
int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--reps N] [--quick] [--workload light|rulesets|all]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  bool quick = false;
  bool light = true, ruleSets = true;
  for (int k = 1; k < argc; ++k) {
    // An option that lacks its value fails the k + 1 < argc test and ends in the usage branch.
    if (std::strcmp(argv[k], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[k], "--workload") == 0 && k + 1 < argc) {
      const std::string w = argv[++k];
      if (w != "light" && w != "rulesets" && w != "all") return usage(argv[0]);
      light = w != "rulesets";
      ruleSets = w != "light";
    } else if (std::strcmp(argv[k], "--reps") == 0 && k + 1 < argc) {
      // atoi gives 0 for text that is not a number, so the check below refuses that too.
      reps = std::atoi(argv[++k]);
      if (reps < 1) return usage(argv[0]);
    } else {
      return usage(argv[0]);
    }
  }
  // Applied after the whole command line is read, so --quick overrides --reps in either order.
  if (quick) reps = 1;

  std::vector<Scale> scales;
  // Ascending order matters: printMemory takes scales.back() as the largest, 20,000 x 1,000, or
  // 6,000 x 1,000 under --quick.
  for (std::size_t held : {1000, 6000, 20000}) {
    if (quick && held > 6000) continue;
    for (int rules : {100, 1000}) scales.push_back({held, rules});
  }

  std::vector<Scale> ruleSetScales;
  for (std::size_t held : {1000, 6000}) {
    if (quick && held > 1000) continue;
    ruleSetScales.push_back({held, 1000});
  }

  try {
    bool agree = true;
    if (light) {
      printHeader(reps);
      std::vector<Row> rows;
      for (const Scale& s : scales) {
        rows.push_back(measureScale(s, reps));
        printRow(rows.back());
        agree = agree && rows.back().agree();
      }
      printTargets(rows);
      printMemory(scales.back());
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      // Linux gives ru_maxrss in KiB, hence the division. It is the peak of the whole process so
      // far, CLIPS included, but before the rule set workload.
      std::printf("  process peak RSS                              %8.1f MiB\n", usage.ru_maxrss / 1024.0);
    }
    // runRuleSets stands left of && so that it runs even when the first workload has already
    // disagreed.
    if (ruleSets) agree = runRuleSets(ruleSetScales, reps) && agree;
    if (!agree) {
      std::printf("\nTHE ENGINES DISAGREE (firings or removed alarms): one of them matched wrongly\n");
      return 1;
    }
    std::printf("\nFiring counts and removed alarms agree at every scale.\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vt_compare_clips: %s\n", e.what());
    return 1;
  }
  return 0;
}
