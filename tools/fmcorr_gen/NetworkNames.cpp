// The names of the example network's objects: FDNs, locations and the
// additional texts of its alarms.
#include "NetworkNames.h"

#include <algorithm>

#include "AlarmKinds.h"

namespace fmcorr_gen {

namespace {

// Appends an alarm's names to a string the caller owns, with numbers as decimal digits. A 0 in
// board, port or peerNe stands for "none": it decides where an FDN or a location stops and which
// additional text is used. The free functions do the work, and a class without state forwards to
// them for callers that hold an AlarmNames, so both routes give the same text.
void appendNumber(std::string& out, long long value) { out += std::to_string(value); }

const char* causeOf(int alarm) {
  switch (alarm) {
    case kPowerFailure:
      return "cause=power input lost";
    case kBoardUnreachable:
      return "cause=board unreachable";
    case kBoardFault:
      return "cause=board hardware fault";
    case kPortDown:
      return "cause=port down";
    case kTemperatureWarning:
      return "cause=temperature high";
    case kFanFailure:
      return "cause=fan stopped";
    default:
      break;
  }
  // Indexed by the alarm's distance from kNoiseFirst, so the order here has to follow the noise
  // kinds' numbers. Raising kNoiseKinds without adding a text would leave a null pointer at the
  // end.
  static const char* const kNoise[kNoiseKinds] = {
      "cause=bit error rate high", "cause=clock source switched", "cause=configuration changed",
      "cause=login failed",        "cause=disk usage high",       "cause=time not synchronised",
      "cause=memory usage high",   "cause=optical power low"};
  const int index = alarm - kNoiseFirst;
  return index >= 0 && index < kNoiseKinds ? kNoise[index] : "cause=unknown";
}

}  // namespace

void appendNeFdn(std::string& out, int ne) {
  out += "NE=";
  appendNumber(out, ne);
}

void appendFdn(std::string& out, const GeneratedAlarm& alarm) {
  appendNeFdn(out, alarm.ne);
  if (alarm.board == 0) return;
  out += ",Board=";
  appendNumber(out, alarm.board);
  if (alarm.port == 0) return;
  out += ",Port=";
  appendNumber(out, alarm.port);
}

void appendLocation(std::string& out, const GeneratedAlarm& alarm) {
  if (alarm.board == 0) return;
  out += "slot=";
  appendNumber(out, alarm.board);
  if (alarm.port == 0) return;
  out += ", port=";
  appendNumber(out, alarm.port);
}

void appendAdditionalText(std::string& out, const GeneratedAlarm& alarm) {
  if (alarm.peerNe == 0) {
    out += causeOf(alarm.alarm);
    return;
  }
  out += "peer=";
  appendNeFdn(out, alarm.peerNe);
  out += ", link=L";
  // The lower NE goes first, so that both ends name the link alike: ne 13 with peerNe 12 and ne 12
  // with peerNe 13 both give L12-13.
  appendNumber(out, std::min(alarm.ne, alarm.peerNe));
  out += '-';
  appendNumber(out, std::max(alarm.ne, alarm.peerNe));
}

// Depends on ne alone, so the alarms of one NE agree: NE 13 gives 13 % 5 = 3, hence -18000, five
// hours behind UTC. ne must not be negative.
int neTimeOffset(int ne) {
  static const int kOffsets[] = {0, 3600, 7200, -18000, 28800};
  return kOffsets[ne % 5];
}

namespace {

class ExampleNetworkNames : public AlarmNames {
 public:
  int neType(const GeneratedAlarm&) const override { return kNeType; }
  void appendNeFdn(std::string& out, const GeneratedAlarm& alarm) const override {
    fmcorr_gen::appendNeFdn(out, alarm.ne);
  }
  void appendFdn(std::string& out, const GeneratedAlarm& alarm) const override {
    // The qualification is needed: a plain appendFdn would find this member and call itself
    // without end.
    fmcorr_gen::appendFdn(out, alarm);
  }
  // Has to agree with the free appendLocation, which appends nothing when board is 0.
  bool hasLocation(const GeneratedAlarm& alarm) const override { return alarm.board != 0; }
  void appendLocation(std::string& out, const GeneratedAlarm& alarm) const override {
    fmcorr_gen::appendLocation(out, alarm);
  }
  void appendAdditionalText(std::string& out, const GeneratedAlarm& alarm) const override {
    fmcorr_gen::appendAdditionalText(out, alarm);
  }
  int neTimeOffset(const GeneratedAlarm& alarm) const override { return fmcorr_gen::neTimeOffset(alarm.ne); }
};

}  // namespace

const AlarmNames& exampleNetworkNames() {
  static const ExampleNetworkNames names;
  return names;
}

}  // namespace fmcorr_gen
