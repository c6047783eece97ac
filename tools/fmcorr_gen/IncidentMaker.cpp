// Makes the alarms of one incident in the example network.
#include "IncidentMaker.h"

#include "AlarmKinds.h"

namespace fmcorr_gen {

namespace {

// How often each incident comes, relative to the others.
constexpr double kPowerWeight = 1, kBoardWeight = 4, kLinkWeight = 4, kReReportWeight = 5,
                 kHotBoardWeight = 4, kNoiseWeight = 30;

// A powered-off NE reports only some of its boards and ports.
constexpr double kBoardReported = 0.75, kPortReported = 0.5;

// The share of incidents whose faults are later cleared.
constexpr double kPowerCleared = 0.9, kBoardCleared = 0.7, kLinkCleared = 0.8, kReReportCleared = 0.6,
                 kHotBoardCleared = 0.7, kNoiseCleared = 0.5;

// Alarms reach the server this long after they occur.
constexpr long kFirstDelayMillis = 50, kLastDelayMillis = 1500;

}  // namespace

IncidentMaker::IncidentMaker(Random& random, int nes, std::int64_t endUtc)
    : random_(random), nes_(nes), endUtc_(endUtc) {}

double IncidentMaker::meanAlarmsPerIncident() const {
  const double linkWeight = nes_ >= 2 ? kLinkWeight : 0;
  const double power =
      (1 + kBoardsPerNe * kBoardReported * (1 + kPortsPerBoard * kPortReported)) * (1 + kPowerCleared);
  const double board = (1 + 2.5) * (1 + kBoardCleared);  // 1 to 4 ports
  const double link = 3 * (1 + kLinkCleared);
  const double reReport = 1 + 1.5 + kReReportCleared;  // 1 or 2 re-reports, one clear
  const double hotBoard = 2 * (1 + kHotBoardCleared);
  const double noise = 1 + kNoiseCleared;
  const double total =
      kPowerWeight + kBoardWeight + linkWeight + kReReportWeight + kHotBoardWeight + kNoiseWeight;
  return (kPowerWeight * power + kBoardWeight * board + linkWeight * link + kReReportWeight * reReport +
          kHotBoardWeight * hotBoard + kNoiseWeight * noise) /
         total;
}

void IncidentMaker::make(std::int64_t start, std::vector<GeneratedAlarm>& out) {
  const double linkWeight = nes_ >= 2 ? kLinkWeight : 0;
  const double total =
      kPowerWeight + kBoardWeight + linkWeight + kReReportWeight + kHotBoardWeight + kNoiseWeight;
  double pick = random_.unit() * total;
  faults_.clear();
  if ((pick -= kPowerWeight) < 0)
    powerFailure(start, out);
  else if ((pick -= kBoardWeight) < 0)
    boardFault(start, out);
  else if ((pick -= linkWeight) < 0)
    linkDown(start, out);
  else if ((pick -= kReReportWeight) < 0)
    reReportedPort(start, out);
  else if ((pick -= kHotBoardWeight) < 0)
    hotBoard(start, out);
  else
    noise(start, out);
}

// The NE first, then (a second or more later, so that "occurred before"
// holds) the boards and ports it can no longer reach.
void IncidentMaker::powerFailure(std::int64_t start, std::vector<GeneratedAlarm>& out) {
  const int ne = anyNe();
  faults_.push_back(raise(kNetworkGroup, kPowerFailure, 1, ne, 0, 0, start));
  for (int board = 1; board <= kBoardsPerNe; ++board) {
    if (!random_.chance(kBoardReported)) continue;
    faults_.push_back(
        raise(kNetworkGroup, kBoardUnreachable, 2, ne, board, 0, start + random_.between(1, 4)));
    for (int port = 1; port <= kPortsPerBoard; ++port)
      if (random_.chance(kPortReported))
        faults_.push_back(raise(kNetworkGroup, kPortDown, 3, ne, board, port, start + random_.between(1, 5)));
  }
  for (const GeneratedAlarm& fault : faults_) keep(fault, out);
  if (random_.chance(kPowerCleared)) clearAll(faults_, start + random_.between(120, 900), out);
}

// The board, then 1 to 4 of its ports.
void IncidentMaker::boardFault(std::int64_t start, std::vector<GeneratedAlarm>& out) {
  const int ne = anyNe();
  const int board = static_cast<int>(random_.between(1, kBoardsPerNe));
  faults_.push_back(raise(kNetworkGroup, kBoardFault, 2, ne, board, 0, start));
  const int ports = static_cast<int>(random_.between(1, kPortsPerBoard));
  const int firstPort = static_cast<int>(random_.between(0, kPortsPerBoard - 1));
  for (int k = 0; k < ports; ++k) {
    const int port = (firstPort + k) % kPortsPerBoard + 1;
    faults_.push_back(raise(kNetworkGroup, kPortDown, 3, ne, board, port, start + random_.between(1, 4)));
  }
  for (const GeneratedAlarm& fault : faults_) keep(fault, out);
  if (random_.chance(kBoardCleared)) clearAll(faults_, start + random_.between(60, 900), out);
}

// Link n joins NE n (board 8, port 1) and NE n+1 (board 8, port 2). Either
// end may see it go down first; the far end then loses its port and signal.
void IncidentMaker::linkDown(std::int64_t start, std::vector<GeneratedAlarm>& out) {
  const int link = static_cast<int>(random_.between(1, nes_ - 1));
  const bool lowEndFirst = random_.chance(0.5);
  const int nearNe = lowEndFirst ? link : link + 1, farNe = lowEndFirst ? link + 1 : link;
  const int nearPort = lowEndFirst ? kLinkPortOut : kLinkPortIn,
            farPort = lowEndFirst ? kLinkPortIn : kLinkPortOut;
  GeneratedAlarm down = raise(kNetworkGroup, kLinkDown, 2, nearNe, kLinkBoard, nearPort, start);
  down.peerNe = farNe;
  faults_.push_back(down);
  faults_.push_back(
      raise(kNetworkGroup, kPortDown, 3, farNe, kLinkBoard, farPort, start + random_.between(1, 3)));
  GeneratedAlarm signal =
      raise(kNetworkGroup, kLossOfSignal, 3, farNe, kLinkBoard, farPort, start + random_.between(1, 3));
  signal.peerNe = nearNe;
  faults_.push_back(signal);
  for (const GeneratedAlarm& fault : faults_) keep(fault, out);
  if (random_.chance(kLinkCleared)) clearAll(faults_, start + random_.between(30, 600), out);
}

// A port that goes down and is reported once or twice more, a few seconds
// apart: one fault, so one clear.
void IncidentMaker::reReportedPort(std::int64_t start, std::vector<GeneratedAlarm>& out) {
  const int ne = anyNe();
  const int board = static_cast<int>(random_.between(1, kBoardsPerNe));
  const int port = static_cast<int>(random_.between(1, kPortsPerBoard));
  const GeneratedAlarm fault = raise(kNetworkGroup, kPortDown, 3, ne, board, port, start);
  keep(fault, out);
  std::int64_t occur = start;
  for (long again = random_.between(1, 2); again > 0; --again) {
    occur += random_.between(2, 6);
    keep(reReport(fault, occur), out);
  }
  faults_.push_back(fault);
  if (random_.chance(kReReportCleared)) clearAll(faults_, occur + random_.between(30, 600), out);
}

// A temperature warning and a fan failure on one board, in either order.
void IncidentMaker::hotBoard(std::int64_t start, std::vector<GeneratedAlarm>& out) {
  const int ne = anyNe();
  const int board = static_cast<int>(random_.between(1, kBoardsPerNe));
  const std::int64_t later = start + random_.between(1, 20);
  const bool warningFirst = random_.chance(0.5);
  faults_.push_back(raise(kNetworkGroup, kTemperatureWarning, 4, ne, board, 0, warningFirst ? start : later));
  faults_.push_back(raise(kNetworkGroup, kFanFailure, 3, ne, board, 0, warningFirst ? later : start));
  for (const GeneratedAlarm& fault : faults_) keep(fault, out);
  if (random_.chance(kHotBoardCleared)) clearAll(faults_, later + random_.between(60, 900), out);
}

// One alarm that no rule relates to anything, on an NE, a board or a port.
void IncidentMaker::noise(std::int64_t start, std::vector<GeneratedAlarm>& out) {
  const int group = static_cast<int>(random_.between(kNoiseFirstGroup, kNoiseLastGroup));
  const int alarm = kNoiseFirst + static_cast<int>(random_.between(0, kNoiseKinds - 1));
  const int level = static_cast<int>(random_.between(2, 4));
  const int ne = anyNe();
  const long where = random_.between(0, 2);
  const int board = where >= 1 ? static_cast<int>(random_.between(1, kBoardsPerNe)) : 0;
  const int port = where == 2 ? static_cast<int>(random_.between(1, kPortsPerBoard)) : 0;
  faults_.push_back(raise(group, alarm, level, ne, board, port, start));
  keep(faults_.back(), out);
  if (random_.chance(kNoiseCleared)) clearAll(faults_, start + random_.between(10, 600), out);
}

GeneratedAlarm IncidentMaker::raise(int group, int alarm, int level, int ne, int board, int port,
                                    std::int64_t occur) {
  GeneratedAlarm fault;
  fault.group = static_cast<std::int16_t>(group);
  fault.alarm = static_cast<std::int16_t>(alarm);
  fault.level = static_cast<std::int8_t>(level);
  fault.ne = ne;
  fault.board = static_cast<std::int16_t>(board);
  fault.port = static_cast<std::int16_t>(port);
  fault.devCsn = nextDevCsn_++;
  fault.occurUtc = occur;
  arriveAfter(fault, occur);
  return fault;
}

GeneratedAlarm IncidentMaker::reReport(const GeneratedAlarm& fault, std::int64_t occur) {
  GeneratedAlarm again = fault;
  again.occurUtc = occur;
  arriveAfter(again, occur);
  return again;
}

// A clear record names the fault it ends: its kind, object, device serial
// number and occurrence time, with the clear time added.
void IncidentMaker::clearAll(const std::vector<GeneratedAlarm>& faults, std::int64_t clearUtc,
                             std::vector<GeneratedAlarm>& out) {
  for (const GeneratedAlarm& fault : faults) {
    GeneratedAlarm clear = fault;
    clear.kind = 2;
    clear.clearUtc = clearUtc + random_.between(0, 3);
    arriveAfter(clear, clear.clearUtc);
    keep(clear, out);
  }
}

void IncidentMaker::keep(const GeneratedAlarm& alarm, std::vector<GeneratedAlarm>& out) const {
  if ((alarm.kind == 2 ? alarm.clearUtc : alarm.occurUtc) < endUtc_) out.push_back(alarm);
}

void IncidentMaker::arriveAfter(GeneratedAlarm& alarm, std::int64_t utc) {
  alarm.atMillis = utc * 1000 + random_.between(kFirstDelayMillis, kLastDelayMillis);
}

}  // namespace fmcorr_gen
