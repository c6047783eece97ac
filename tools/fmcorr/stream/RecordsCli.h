// `fmcorr records`: the results stream printed as the JSON lines `replay`
// writes, from its first record to the last one there at the start (or on,
// with --follow, until SIGINT or SIGTERM). Made and run by main, on the main
// thread.
#pragma once

#include <string>

#include "common/CliCommand.h"

namespace fmcorr {

struct RecordsOptions {
  std::string natsUrl;
  bool follow = false;
  int partition = -1;  // -1: every partition
  std::string out;     // empty: standard output
};

// Prints as `options` say; the exit status (0, 1 NATS or output, 128 + the
// signal when interrupted without --follow).
int runRecords(const RecordsOptions& options);

// Whether `data` goes on a terminal as it is: printable UTF-8 on one line.
bool printableLine(const std::string& data);

class RecordsCli : public CliCommand {
 public:
  explicit RecordsCli(CLI::App& app);
  int run(const std::string& configDir) override;

 private:
  RecordsOptions options_;
};

}  // namespace fmcorr
