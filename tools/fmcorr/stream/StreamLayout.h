// The names the live service and its tools agree on: the alarm and result
// streams, their subjects, the partitions, the message IDs. One place, so
// that `serve`, `publish`, `records` and the deployment guide cannot drift.
#pragma once

#include <cstdint>
#include <string>

#include "stream/NatsConnection.h"

namespace fmcorr {

// The stream of alarms. Publishers send an alarm to "fm.alarms.<NE>"; with
// several partitions, the server's subject mapping (natsMappingConfig)
// rewrites that to "fm.part.<P>.<NE>" before the stream stores it. The
// stream takes both forms, so one partition works with no mapping at all.
inline constexpr char kAlarmStream[] = "FM_ALARMS";
// The stream of records handed back, "fm.results.<P>", each published with
// the message ID resultMessageId() so that the stream drops a repeat.
inline constexpr char kResultStream[] = "FM_RESULTS";

// An NE FDN as one subject token: bytes outside [A-Za-z0-9_=-] (dots, '*',
// '>', spaces, '%', non-ASCII) become "%XX", and an empty NE is "%". Two NEs
// never share a token, so they never share a subject.
std::string neSubjectToken(const std::string& neFdn);

// "fm.alarms.<token>": where an alarm of `neFdn` is published.
std::string alarmSubject(const std::string& neFdn);

// What a partition's consumer reads: "fm.part.<P>.*" with several
// partitions, "" (the whole stream) with one.
std::string partitionFilter(int partition, int partitions);

// "fm.results.<P>".
std::string resultSubject(int partition);

// "<CSN>:<kind>": the ID a record of alarm `csn` is published with. `kind`
// tells an alarm's own record from the others made for the same CSN (the
// clear record settlement adds, a discard): "alarm", "clear", "discarded".
std::string resultMessageId(long csn, const std::string& kind);

// The mapping the NATS servers carry in their configuration for `partitions`
// partitions (in an account's "mappings" block, or at the top level):
//   "fm.alarms.*": "fm.part.{{partition(N,1)}}.{{wildcard(1)}}"
std::string natsMappingConfig(int partitions);

// How the streams are made when they are missing.
struct StreamSettings {
  int replicas = 1;                      // 3 on a three-node cluster
  std::int64_t duplicateSeconds = 3600;  // the results stream's duplicate window
  std::int64_t maxAgeSeconds = 0;        // 0: kept until removed by hand
};

// Makes the two streams when they are missing, and checks that those found
// take the subjects above. False with `error` set.
bool ensureStreams(const NatsConnection& nats, const StreamSettings& settings, std::string& error);

}  // namespace fmcorr
