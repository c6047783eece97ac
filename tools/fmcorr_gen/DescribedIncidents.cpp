// The incidents of a described network.
#include "DescribedIncidents.h"

#include <algorithm>

namespace fmcorr_gen {

namespace {

// Turns one incident of a described network into fault and clear records. kindAlarm() raises a
// single fault on an object it picks; pattern() raises a root, has scopeOf() list the objects each
// consequence may fall on, and draws for each of them. Both go through raise(), which gives the
// fault its serial number and may add its clear. All draws come from the one shared Random, so
// adding, dropping or reordering a draw changes what is generated after it.
bool usesNextNe(const KindDescription& kind) { return kind.append.uses(TemplateVariable::kNextNe); }

}  // namespace

DescribedIncidents::DescribedIncidents(const NetworkDescription& description, Random& random,
                                       std::int64_t endUtc)
    : description_(description), random_(random), endUtc_(endUtc) {}

void DescribedIncidents::placeOnNe(const KindDescription& kind, int ne, GeneratedAlarm& alarm) {
  alarm.ne = ne;
  alarm.board = 0;
  alarm.port = 0;
  if (kind.on == ObjectLevel::kNe) return;
  // A fixed board of 0 means the kind names none, and one is drawn; the port below works the same
  // way.
  alarm.board =
      static_cast<std::int16_t>(kind.board != 0 ? kind.board : random_.between(1, description_.boardsPerNe));
  if (kind.on == ObjectLevel::kBoard) return;
  alarm.port =
      static_cast<std::int16_t>(kind.port != 0 ? kind.port : random_.between(1, description_.portsPerBoard));
}

// A kind whose text names the next NE is never on the last one, which has none.
GeneratedAlarm DescribedIncidents::anyObject(const KindDescription& kind, int lastNe) {
  // The smaller limit wins, since pattern() may already have lowered lastNe. The network needs at
  // least two NEs for such a kind.
  if (usesNextNe(kind)) lastNe = std::min(lastNe, description_.nes - 1);
  GeneratedAlarm alarm;
  placeOnNe(kind, static_cast<int>(random_.between(1, lastNe)), alarm);
  return alarm;
}

void DescribedIncidents::raise(std::size_t kindIndex, const GeneratedAlarm& where, std::int64_t occur,
                               std::int64_t arrivalMillis, std::vector<GeneratedAlarm>& out) {
  const KindDescription& kind = description_.kinds[kindIndex];
  GeneratedAlarm fault = where;
  fault.kindIndex = static_cast<std::int32_t>(kindIndex);
  fault.group = kind.group;
  fault.alarm = kind.alarm;
  fault.level = static_cast<std::int8_t>(kind.level);
  // The clear is copied from the fault and so carries the same serial number. A number is used up
  // even when the fault is left out below.
  fault.devCsn = nextDevCsn_++;
  fault.occurUtc = occur;
  fault.atMillis = arrivalMillis >= 0 ? arrivalMillis : arrival(occur);
  // The end is tested only after the arrival is drawn, and the clear is drawn either way, so
  // endUtc_ does not alter the sequence of draws.
  if (occur < endUtc_) out.push_back(fault);
  if (kind.cleared > 0 && random_.chance(kind.cleared)) {
    GeneratedAlarm clear = fault;
    clear.kind = 2;
    clear.clearUtc = occur + random_.between(kind.clearAfter, kind.clearWithin);
    // A clear never arrives before its fault. A fault of second 100 delayed by 1400 ms arrives at
    // 101400; a clear of the same second delayed by 200 ms would arrive at 100200 and is moved to
    // 101400.
    clear.atMillis = std::max(arrival(clear.clearUtc), fault.atMillis);
    if (clear.clearUtc < endUtc_) out.push_back(clear);
  }
}

void DescribedIncidents::kindAlarm(std::size_t kind, std::int64_t occur, std::int64_t arrivalMillis,
                                   std::vector<GeneratedAlarm>& out) {
  raise(kind, anyObject(description_.kinds[kind], description_.nes), occur, arrivalMillis, out);
}

void DescribedIncidents::pattern(std::size_t patternIndex, std::int64_t occur, std::int64_t arrivalMillis,
                                 std::vector<GeneratedAlarm>& out) {
  const PatternDescription& pattern = description_.patterns[patternIndex];
  int lastNe = description_.nes;
  for (const ConsequenceDescription& consequence : pattern.consequences) {
    // Keeps the root off the last NE, so that root.ne + 1 exists in scopeOf(). This holds even if
    // the consequence is then not drawn.
    if (consequence.on == ConsequenceScope::kNextNe) lastNe = description_.nes - 1;
  }
  GeneratedAlarm root = anyObject(description_.kinds[pattern.root], lastNe);
  raise(pattern.root, root, occur, arrivalMillis, out);
  for (const ConsequenceDescription& consequence : pattern.consequences) {
    scopeOf(consequence, root, objects_);
    for (GeneratedAlarm& object : objects_) {
      if (!random_.chance(consequence.probability)) continue;
      object.peerNe = root.ne;  // what ${root_ne} names
      // The delay counts from the root's occurrence, not from the previous consequence. The
      // caller's arrival time applies to the root alone; -1 has raise() draw one here.
      raise(consequence.kind, object, occur + random_.between(consequence.after, consequence.within), -1,
            out);
    }
  }
}

void DescribedIncidents::scopeOf(const ConsequenceDescription& consequence, const GeneratedAlarm& root,
                                 std::vector<GeneratedAlarm>& objects) {
  objects.clear();
  const KindDescription& kind = description_.kinds[consequence.kind];
  auto add = [&](int board, int port) {
    GeneratedAlarm object;
    object.ne = root.ne;
    object.board = static_cast<std::int16_t>(board);
    object.port = static_cast<std::int16_t>(port);
    objects.push_back(object);
  };
  // A kind fixed to one board or port falls only there.
  auto boardFits = [&](int board) { return kind.board == 0 || kind.board == board; };
  auto portFits = [&](int port) { return kind.port == 0 || kind.port == port; };
  switch (consequence.on) {
    case ConsequenceScope::kRoot:
      add(root.board, root.port);
      break;
    case ConsequenceScope::kBoards:
      for (int board = 1; board <= description_.boardsPerNe; ++board) {
        // Port 0 makes the board itself the object.
        if (boardFits(board)) add(board, 0);
      }
      break;
    case ConsequenceScope::kPorts:
      for (int board = 1; board <= description_.boardsPerNe; ++board) {
        // A root on a board reaches that board's ports only, a root on the NE those of all boards.
        // With 8 boards of 4 ports and a kind fixed to neither, that is 4 or 32 objects.
        if (!boardFits(board) || (root.board != 0 && root.board != board)) continue;
        for (int port = 1; port <= description_.portsPerBoard; ++port) {
          if (portFits(port)) add(board, port);
        }
      }
      break;
    case ConsequenceScope::kNextNe: {
      GeneratedAlarm object;
      // Gives a single object on the neighbour, at the level of the consequence's own kind and not
      // of the root's.
      placeOnNe(kind, root.ne + 1, object);
      objects.push_back(object);
      break;
    }
  }
}

}  // namespace fmcorr_gen
