// The alarm kinds of the example network: group, alarm IDs and levels
// shared by the alarm and the rule generators.
#pragma once

namespace fmcorr_gen {

constexpr int kNetworkGroup = 1;  // every incident alarm of the network
constexpr int kNeType = 1001;
constexpr int kBoardsPerNe = 8;
constexpr int kPortsPerBoard = 4;
constexpr int kLinkBoard = 8;    // board 8 carries the links to the neighbours
constexpr int kLinkPortOut = 1;  // NE n, port 1: towards NE n+1
constexpr int kLinkPortIn = 2;   // NE n+1, port 2: from NE n

enum AlarmId : int {
  kPowerFailure = 100,
  kBoardUnreachable = 110,
  kBoardFault = 120,
  kPortDown = 200,
  kLinkDown = 300,
  kLossOfSignal = 310,
  kTemperatureWarning = 400,
  kFanFailure = 410,
};

// Unrelated alarms: groups 2..8, IDs kNoiseFirst.., one of kNoiseKinds.
constexpr int kNoiseFirstGroup = 2;
constexpr int kNoiseLastGroup = 8;
constexpr int kNoiseFirst = 500;
constexpr int kNoiseKinds = 8;

// Kinds of no real network, for rule files of any size.
constexpr int kSyntheticGroup = 9;
constexpr int kSyntheticFirst = 1000;
constexpr int kSyntheticKinds = 1000;

}  // namespace fmcorr_gen
