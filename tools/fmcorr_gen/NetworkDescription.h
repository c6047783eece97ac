// A rule author's own network as a YAML file describes it: the shape of its
// NEs, boards and ports, its alarm kinds, the cause-and-consequence patterns
// its rules are meant to catch, and bursts. Read once, on the main thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "TextTemplate.h"

namespace fmcorr_gen {

// Where an alarm of a kind sits.
enum class ObjectLevel { kNe, kBoard, kPort };

struct KindDescription {
  std::string name;
  std::int32_t group = 0;
  std::int32_t alarm = 0;
  int level = 4;  // smaller is more severe
  ObjectLevel on = ObjectLevel::kNe;
  int board = 0;  // a fixed board (or port) of each NE; 0: any
  int port = 0;
  double perHour = 0;                      // alarms of the kind on their own, over the whole network
  TextTemplate append;                     // the additional text
  double cleared = 0;                      // the chance that a fault of the kind is cleared
  int clearAfter = 10, clearWithin = 600;  // seconds after it occurs
};

// Which objects a consequence falls on, from its root's object.
enum class ConsequenceScope {
  kRoot,    // the root's own object
  kBoards,  // each board of the root's NE
  kPorts,   // each port under the root's object (its NE or board)
  kNextNe,  // the NE after the root's: the kind's object there
};

struct ConsequenceDescription {
  std::size_t kind = 0;  // into NetworkDescription::kinds
  ConsequenceScope on = ConsequenceScope::kRoot;
  double probability = 1;  // for each object in scope
  int after = 1;           // seconds after the root, at the earliest
  int within = 1;          // and at the latest
};

struct PatternDescription {
  std::string name;
  std::size_t root = 0;  // kind
  double perHour = 0;    // roots
  std::vector<ConsequenceDescription> consequences;
};

// `count` alarms of a kind, or roots of a pattern, occurring in one second.
struct BurstDescription {
  std::int64_t second = 0;  // after the start
  long count = 0;
  bool isPattern = false;
  std::size_t index = 0;  // of the kind or the pattern
};

struct NetworkDescription {
  int neType = 1;
  int nes = 1;
  int boardsPerNe = 0;
  int portsPerBoard = 0;
  TextTemplate neFdn, boardFdn, portFdn;
  TextTemplate boardLocation, portLocation;  // empty: no location
  std::vector<KindDescription> kinds;
  std::vector<PatternDescription> patterns;
  std::vector<BurstDescription> bursts;  // in order of their second
};

// A description that cannot be used: "FILE:LINE:COLUMN: FIELD: why", the
// file name printable, the field as a path ("kinds.port_down.level").
class BadDescription : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the file at `path` for a stream of `seconds`; throws BadDescription.
NetworkDescription readNetworkDescription(const std::string& path, std::int64_t seconds);

}  // namespace fmcorr_gen
