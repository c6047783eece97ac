#include "common/ChildCommandLine.h"

namespace fmcorr {

const char* const kThisProgram = "/proc/self/exe";

namespace {

// The options both commands share, after the command's own.
void addShared(const ChildReplayRequest& request, std::vector<std::string>& args) {
  if (!request.configDir.empty()) args.insert(args.end(), {"--config", request.configDir});
  if (request.engines > 0) args.insert(args.end(), {"--engines", std::to_string(request.engines)});
  if (request.batch > 0) args.insert(args.end(), {"--batch", std::to_string(request.batch)});
  if (request.taskBatch > 0) args.insert(args.end(), {"--task-batch", std::to_string(request.taskBatch)});
}

}  // namespace

std::vector<std::string> childReplayArguments(const ChildReplayRequest& request, const std::string& results) {
  std::vector<std::string> args = {"replay", "--rules", request.rules, "--alarms",        request.alarms,
                                   "--out",  results,   "--db",        "sqlite::memory:", "--quiet"};
  addShared(request, args);
  return args;
}

std::vector<std::string> childExplainArguments(const ChildReplayRequest& request, long csn) {
  std::vector<std::string> args = {"explain",      "--rules", request.rules,      "--alarms",
                                   request.alarms, "--csn",   std::to_string(csn)};
  addShared(request, args);
  return args;
}

}  // namespace fmcorr
