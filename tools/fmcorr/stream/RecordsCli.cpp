// RecordsCli: where the stream ends at the start, the ordered consumer, the lines.
#include "stream/RecordsCli.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "common/CliOptions.h"
#include "common/OutputFile.h"
#include "stream/StopRequest.h"
#include "stream/StreamLayout.h"
#include "vtengine/VtText.h"

namespace fmcorr {
namespace {

constexpr std::int64_t kWaitMillis = 200;  // for the next record, between looks at an interruption

int fail(const std::string& why) {
  std::cerr << "fmcorr records: " << vt::printableText(why) << "\n";
  return 1;
}

// The stream sequence of the last record of `subject` ("" every subject) on
// the results stream now; 0 when there is none. False with `error`.
bool lastSequence(const NatsConnection& nats, const std::string& subject, const std::string& url,
                  std::uint64_t& last, std::string& error) {
  jsErrCode code = static_cast<jsErrCode>(0);
  if (subject.empty()) {
    jsStreamInfo* info = nullptr;
    const natsStatus status = js_GetStreamInfo(&info, nats.jetStream(), kResultStream, nullptr, &code);
    if (status != NATS_OK) {
      error = code == JSStreamNotFoundErr
                  ? std::string("NATS ") + redactedNatsUrl(url) + " has no results stream " + kResultStream +
                        " (fmcorr serve makes it)"
                  : std::string("the stream ") + kResultStream + ": " + natsFailure(status);
      return false;
    }
    last = info->State.Msgs == 0 ? 0 : info->State.LastSeq;
    jsStreamInfo_Destroy(info);
    return true;
  }
  natsMsg* msg = nullptr;
  const natsStatus status =
      js_GetLastMsg(&msg, nats.jetStream(), kResultStream, subject.c_str(), nullptr, &code);
  if (status == NATS_OK) {
    last = natsMsg_GetSequence(msg);
    natsMsg_Destroy(msg);
    return true;
  }
  if (code == JSNoMessageFoundErr) {
    last = 0;
    return true;
  }
  error = code == JSStreamNotFoundErr
              ? std::string("NATS ") + redactedNatsUrl(url) + " has no results stream " + kResultStream +
                    " (fmcorr serve makes it)"
              : std::string("the stream ") + kResultStream + ": " + natsFailure(status);
  return false;
}

}  // namespace

bool printableLine(const std::string& data) {
  // printableText doubles each backslash and lengthens every other escape.
  const auto backslashes = static_cast<std::size_t>(std::count(data.begin(), data.end(), '\\'));
  return vt::printableText(data).size() == data.size() + backslashes;
}

namespace {

int printRecords(const RecordsOptions& options) {
  StopRequest::watch();
  std::string error;
  // An output that cannot be written is the options' fault, found before the server is asked.
  OutputFile out(options.out, "the records");
  if (!out.open(error)) {
    fail(error);
    return 2;
  }
  auto nats = NatsConnection::open(options.natsUrl, "fmcorr records", false, error);
  if (!nats) return fail(error);
  const std::string subject = options.partition >= 0 ? resultSubject(options.partition) : "";
  std::uint64_t last = 0;
  // The stream must be there, also when a partition is asked for.
  if (!lastSequence(*nats, "", options.natsUrl, last, error)) return fail(error);
  if (!subject.empty() && !lastSequence(*nats, subject, options.natsUrl, last, error)) return fail(error);

  if (last > 0 || options.follow) {
    jsSubOptions subOptions;
    jsSubOptions_Init(&subOptions);
    subOptions.Stream = kResultStream;
    subOptions.Ordered = true;  // from the first record, each once, in order
    natsSubscription* subscription = nullptr;
    natsStatus status =
        js_SubscribeSync(&subscription, nats->jetStream(), subject.empty() ? "fm.results.*" : subject.c_str(),
                         nullptr, &subOptions, nullptr);
    if (status != NATS_OK) return fail(std::string("reading ") + kResultStream + ": " + natsFailure(status));
    for (;;) {
      if (StopRequest::signal() != 0) break;
      natsMsg* msg = nullptr;
      status = natsSubscription_NextMsg(&msg, subscription, kWaitMillis);
      if (status == NATS_TIMEOUT) continue;
      if (status != NATS_OK) {
        error = std::string("reading ") + kResultStream + ": " + natsFailure(status);
        break;
      }
      const std::string data(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
      std::uint64_t sequence = 0;
      std::uint64_t behind = 1;  // records of the filter after this one on the stream now
      jsMsgMetaData* meta = nullptr;
      if (natsMsg_GetMetaData(&meta, msg) == NATS_OK) {
        sequence = meta->Sequence.Stream;
        behind = meta->NumPending;
        jsMsgMetaData_Destroy(meta);
      }
      natsMsg_Destroy(msg);
      out.stream() << (printableLine(data) ? data : vt::printableText(data)) << '\n';
      // The last record there at the start, or none behind it (that one was removed meanwhile).
      if (!options.follow && (sequence >= last || behind == 0)) break;
      // Followed, a line goes out once nothing more is waiting.
      int waiting = 0;
      if (options.follow && natsSubscription_GetPending(subscription, &waiting, nullptr) == NATS_OK &&
          waiting == 0) {
        out.stream().flush();
      }
      if (!out.stream()) break;  // the cause comes with commit()
    }
    natsSubscription_Unsubscribe(subscription);
    natsSubscription_Destroy(subscription);
    if (!error.empty()) return fail(error);
  }
  const int signal = StopRequest::signal();
  // Interrupted before the end, the output is not kept; followed, the end is the interruption.
  if (signal != 0 && !options.follow) return 128 + signal;
  if (!out.commit(error)) return fail(error);
  return 0;
}

}  // namespace

int runRecords(const RecordsOptions& options) {
  const int status = printRecords(options);
  // Stopped on request and tidied up: ended as the signal would have ended it.
  const int signal = StopRequest::signal();
  if (signal != 0 && status == 128 + signal) StopRequest::endBySignal(signal);
  return status;
}

RecordsCli::RecordsCli(CLI::App& app) {
  subcommand_ = app.add_subcommand(
      "records", "Print the results stream of NATS JetStream as the JSON lines replay writes");
  subcommand_
      ->add_option("--nats", options_.natsUrl, "The NATS server, or a cluster's servers comma-separated")
      ->type_name("URL")
      ->required();
  subcommand_->add_flag("--follow", options_.follow,
                        "Go on printing the records as they come, until SIGINT or SIGTERM");
  subcommand_->add_option("--partition", options_.partition, "Only the records of this partition")
      ->type_name("P")
      ->transform(atLeast(0))
      ->default_str("every partition");
  subcommand_->add_option("--out", options_.out, "Where the records go, one JSON object a line")
      ->type_name("RECORDS.jsonl")
      ->default_str("standard output");
  subcommand_->footer(
      "Example:\n"
      "  fmcorr records --nats nats://127.0.0.1:4222 --partition 0 --out records.jsonl\n\n"
      "Exit status: 0 done (with --follow: stopped by SIGINT or SIGTERM); 1 a NATS failure, no results\n"
      "stream, or output that could not be written whole; 2 bad options, or an --out that cannot be\n"
      "opened; 130 or 143 when SIGINT or SIGTERM stopped it before the end without --follow (--out FILE\n"
      "is then left as it was).");
}

int RecordsCli::run(const std::string&) { return runRecords(options_); }

}  // namespace fmcorr
