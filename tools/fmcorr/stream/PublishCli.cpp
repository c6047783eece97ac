// PublishCli: its options, the pace and the progress line.
#include "stream/PublishCli.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "common/AlarmFile.h"
#include "common/CliOptions.h"
#include "stream/AlarmPublisher.h"
#include "stream/StopRequest.h"
#include "vtengine/VtText.h"

namespace fmcorr {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMostPending = 256;

// "\r  N of T alarms published" on standard error, at most once a second.
class PublishProgress {
 public:
  PublishProgress(bool shown, long total) : shown_(shown), total_(total) {}
  void update(long published, bool last = false) {
    if (!shown_ || (last && !drawn_)) return;
    const auto now = Clock::now();
    if (!last && drawn_ && now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    drawn_ = true;
    std::fprintf(stderr, "\r  %ld of %ld alarms published (%ld%%)   ", published, total_,
                 total_ ? published * 100 / total_ : 100);
    std::fflush(stderr);
  }
  void end() {
    if (drawn_) std::fputs("\n", stderr);
    drawn_ = false;
  }

 private:
  const bool shown_;
  const long total_;
  bool drawn_ = false;
  Clock::time_point last_;
};

// Waits until `when`, in short steps so that an interruption is heard; false when one was.
bool waitUntil(Clock::time_point when) {
  for (;;) {
    if (StopRequest::signal() != 0) return false;
    const auto now = Clock::now();
    if (now >= when) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(when - now, std::chrono::milliseconds(100)));
  }
}

void printEnd(const AlarmPublisher& publisher, Clock::time_point start, const char* how) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fprintf(stderr, "fmcorr publish: %s%ld alarms published (%ld already on the stream) in %.1f s\n", how,
               publisher.confirmed(), publisher.duplicates(), seconds);
}

int publishAlarms(const PublishOptions& options) {
  const auto fail = [](const std::string& why, int status) {
    std::cerr << "fmcorr publish: " << vt::printableText(why) << "\n";
    return status;
  };
  StopRequest::watch();
  // Every line is checked before the first is published: a bad one publishes nothing.
  AlarmFile alarms(options.alarms);
  std::string error;
  if (!alarms.read(error) || !alarms.check(error)) return fail(error, alarms.badInput() ? 2 : 1);

  auto nats = NatsConnection::open(options.natsUrl, "fmcorr publish", false, error);
  if (!nats) return fail(error, 1);
  if (!ensureStreams(*nats, options.streams, error)) return fail(error, 1);
  auto publisher = AlarmPublisher::make(*nats, kMostPending, error);
  if (!publisher) return fail(error, 1);

  PublishProgress progress(options.progress || ::isatty(STDERR_FILENO) == 1, alarms.count());
  const auto start = Clock::now();
  bool first = true;
  std::int64_t firstAtMillis = 0;
  bool failed = false;
  long readAgain = 0;
  RecordedAlarm alarm;
  while (alarms.next(alarm)) {
    ++readAgain;
    if (first) firstAtMillis = alarm.atMillis;
    first = false;
    if (options.speed > 0) {
      const double offset = static_cast<double>(alarm.atMillis - firstAtMillis) / 1000.0 / options.speed;
      if (!waitUntil(start +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(offset))))
        break;
    } else if (StopRequest::signal() != 0) {
      break;
    }
    const std::string subject = alarmSubject(alarm.alarm->strNeFdn);
    if (!publisher->publish(subject, alarms.line(), alarm.alarm->lCsn, alarms.lineNumber(), error)) {
      failed = true;
      break;
    }
    progress.update(publisher->confirmed());
  }
  if (!failed && StopRequest::signal() == 0 && readAgain < alarms.count()) {
    // Read again after the check, the input ended early or no longer reads as it did.
    error = !alarms.readProblem().empty()
                ? alarms.readProblem()
                : alarms.name() + ": changed while it was published (" + std::to_string(readAgain) + " of " +
                      std::to_string(alarms.count()) + " alarms read again)";
    failed = true;
  }
  // What was sent is confirmed before the command ends, whatever ended it.
  std::string finishError;
  const bool finished = publisher->finish(finishError, !failed);
  progress.update(publisher->confirmed(), true);
  progress.end();
  if (failed || !finished) {
    printEnd(*publisher, start, "failed after ");
    return fail(failed ? error : finishError, 1);
  }
  if (const int signal = StopRequest::signal(); signal != 0) {
    printEnd(*publisher, start, "interrupted: ");
    return 128 + signal;
  }
  printEnd(*publisher, start, "");
  return 0;
}

}  // namespace

int runPublish(const PublishOptions& options) {
  const int status = publishAlarms(options);
  // Stopped on request and tidied up: ended as the signal would have ended it.
  const int signal = StopRequest::signal();
  if (signal != 0 && status == 128 + signal) StopRequest::endBySignal(signal);
  return status;
}

PublishCli::PublishCli(CLI::App& app) {
  subcommand_ = app.add_subcommand(
      "publish", "Publish recorded alarms to the alarm stream of NATS JetStream at their recorded pace");
  subcommand_
      ->add_option("--nats", options_.natsUrl, "The NATS server, or a cluster's servers comma-separated")
      ->type_name("URL")
      ->required();
  subcommand_
      ->add_option("alarms", options_.alarms,
                   "The recorded alarms, one JSON object a line ('-': standard input)")
      ->type_name("ALARMS.jsonl")
      ->required();
  subcommand_
      ->add_option("--speed", options_.speed,
                   "Times the recorded pace (at 10, ten seconds of arrivals take one); 0: as fast as the "
                   "stream confirms")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(value >= 0) || value > 1e9)
              return "must be a number from 0 to 1000000000, not '" + text + "'";
            return "";
          },
          ""))
      ->capture_default_str();
  subcommand_
      ->add_option("--replicas", options_.streams.replicas,
                   "Replicas of the streams, when they are missing and made (3 on a three-node cluster)")
      ->type_name("R")
      ->transform(atLeast(1))
      ->capture_default_str();
  subcommand_
      ->add_option("--duplicate-window", options_.streams.duplicateSeconds,
                   "Seconds within which the streams drop a message published again, when they are made")
      ->type_name("SECONDS")
      ->transform(atLeast(1))
      ->capture_default_str();
  subcommand_->add_flag("--progress", options_.progress,
                        "The count published on standard error once a second, also when it is no terminal");
  subcommand_->footer(
      "Example:\n"
      "  fmcorr publish --nats nats://127.0.0.1:4222 examples/network/alarms.jsonl --speed 600\n\n"
      "Exit status: 0 every alarm published and confirmed; 1 a NATS failure (the line is named); 2 bad\n"
      "input (options, an alarm line: file, line and field are named, and nothing is published);\n"
      "130 or 143 when SIGINT or SIGTERM stopped it (what was sent is confirmed first).");
}

int PublishCli::run(const std::string&) { return runPublish(options_); }

}  // namespace fmcorr
