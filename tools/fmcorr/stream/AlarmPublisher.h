// Alarm lines into the alarm stream, each with its CSN as the message ID (so
// that the stream's duplicate window drops a line published twice), sent
// without waiting for each confirmation: at most a bounded number wait at a
// time. A line the server refused, or whose confirmation did not come in
// time, is sent again, alone and waited for; one that still fails ends the
// publishing. The main thread calls it; the NATS client's thread delivers
// the confirmations.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stream/NatsConnection.h"

namespace fmcorr {

class AlarmPublisher {
 public:
  // At most `mostPending` lines wait for their confirmation at a time. Null
  // with `error` set.
  static std::unique_ptr<AlarmPublisher> make(const NatsConnection& nats, int mostPending,
                                              std::string& error);
  ~AlarmPublisher();
  AlarmPublisher(const AlarmPublisher&) = delete;
  AlarmPublisher& operator=(const AlarmPublisher&) = delete;

  // Sends `data`, the alarm of `csn` read at `line`, to `subject`, first
  // sending again what failed meanwhile. False with `error` ("line 12
  // (CSN 12): ...") when a line failed for good.
  bool publish(const std::string& subject, std::string_view data, std::int32_t csn, long line,
               std::string& error);
  // Waits for every confirmation, sending again what failed unless told not
  // to (the publishing has failed already). False with `error`.
  bool finish(std::string& error, bool resendFailures = true);

  long confirmed() const;  // lines the stream took, the duplicates among them
  long duplicates() const;

 private:
  struct Line {
    std::string subject;
    std::string data;
    long line = 0;
  };

  explicit AlarmPublisher(jsCtx* jetStream) : jetStream_(jetStream) {}
  static void onAck(jsCtx* js, natsMsg* msg, jsPubAck* ack, jsPubAckErr* failure, void* closure);
  void heard(natsMsg* msg, const jsPubAck* ack);
  // Sends the lines that failed again, one at a time; false with `error`.
  bool resendFailed(std::string& error);
  bool resend(const std::string& id, const Line& line, std::string& error);

  jsCtx* jetStream_;
  mutable std::mutex mutex_;
  // By message ID: the lines sent and not yet confirmed (what a failure names).
  std::unordered_map<std::string, long> pending_;
  std::vector<std::pair<std::string, Line>> failed_;  // by message ID
  long confirmed_ = 0;
  long duplicates_ = 0;
};

}  // namespace fmcorr
