// `fmcorr publish`: recorded alarms into the alarm stream, each line as it
// was read, to its NE's subject, at the pace the alarms arrived (or faster).
// Made and run by main, on the main thread.
#pragma once

#include <string>

#include "common/CliCommand.h"
#include "stream/StreamLayout.h"

namespace fmcorr {

struct PublishOptions {
  std::string natsUrl;
  std::string alarms;  // a file, or "-" for standard input
  double speed = 1;    // times the recorded pace; 0: as fast as the stream confirms
  bool progress = false;
  StreamSettings streams;
};

// Publishes as `options` say; the exit status (0, 1 NATS, 2 bad input, 128
// + the signal when interrupted).
int runPublish(const PublishOptions& options);

class PublishCli : public CliCommand {
 public:
  explicit PublishCli(CLI::App& app);
  int run(const std::string& configDir) override;

 private:
  PublishOptions options_;
};

}  // namespace fmcorr
