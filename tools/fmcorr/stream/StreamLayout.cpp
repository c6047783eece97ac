// StreamLayout: subjects, tokens, IDs, and making the streams.
#include "stream/StreamLayout.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace fmcorr {
namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

bool plainTokenByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '=' ||
         c == '-';
}

// Whether the stream `name` is there (`found`) and takes every one of
// `subjects`. False with `error` naming the first subject it does not take,
// or why it could not be asked; with `error` empty when there is none.
bool streamTakes(const NatsConnection& nats, const char* name, const std::vector<const char*>& subjects,
                 bool& found, std::string& error) {
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status = js_GetStreamInfo(&info, nats.jetStream(), name, nullptr, &code);
  found = status == NATS_OK;
  if (!found) {
    if (code != JSStreamNotFoundErr) error = std::string("the stream ") + name + ": " + natsFailure(status);
    return false;
  }
  std::vector<std::string> missing;
  for (const char* wanted : subjects) {
    const auto* config = info->Config;
    const bool taken = std::any_of(config->Subjects, config->Subjects + config->SubjectsLen,
                                   [&](const char* have) { return std::string(have) == wanted; });
    if (!taken) missing.push_back(wanted);
  }
  jsStreamInfo_Destroy(info);
  if (!missing.empty()) {
    error = std::string("the stream ") + name + " does not take the subject " + missing.front();
    return false;
  }
  return true;
}

// Makes `name` with `subjects`, or checks the one there takes them all.
bool ensureStream(const NatsConnection& nats, const char* name, const std::vector<const char*>& subjects,
                  const StreamSettings& settings, std::string& error) {
  bool found = false;
  if (streamTakes(nats, name, subjects, found, error)) return true;
  if (found || !error.empty()) return false;
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  config.Name = name;
  config.Subjects = const_cast<const char**>(subjects.data());
  config.SubjectsLen = static_cast<int>(subjects.size());
  config.Storage = js_FileStorage;
  config.Replicas = settings.replicas;
  config.Duplicates = settings.duplicateSeconds * kNanosPerSecond;
  config.MaxAge = settings.maxAgeSeconds * kNanosPerSecond;
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status = js_AddStream(&info, nats.jetStream(), &config, nullptr, &code);
  if (status == NATS_OK) {
    jsStreamInfo_Destroy(info);
    return true;
  }
  // Servers starting together race to make it: while another's is being
  // made, the server may answer "already in use" or "subjects overlap".
  // What counts is the stream there now.
  const std::string failure = natsFailure(status);
  std::string recheck;
  if (streamTakes(nats, name, subjects, found, recheck)) return true;
  error = found ? recheck : std::string("the stream ") + name + " cannot be made: " + failure;
  return false;
}

}  // namespace

std::string neSubjectToken(const std::string& neFdn) {
  if (neFdn.empty()) return "%";
  std::string token;
  token.reserve(neFdn.size());
  for (const char byte : neFdn) {
    const auto c = static_cast<unsigned char>(byte);
    if (plainTokenByte(c)) {
      token += byte;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      token += escaped;
    }
  }
  return token;
}

std::string alarmSubject(const std::string& neFdn) { return "fm.alarms." + neSubjectToken(neFdn); }

std::string partitionFilter(int partition, int partitions) {
  if (partitions <= 1) return "";
  return "fm.part." + std::to_string(partition) + ".*";
}

std::string resultSubject(int partition) { return "fm.results." + std::to_string(partition); }

std::string resultMessageId(long csn, const std::string& kind) { return std::to_string(csn) + ":" + kind; }

std::string natsMappingConfig(int partitions) {
  return "\"fm.alarms.*\": \"fm.part.{{partition(" + std::to_string(partitions) + ",1)}}.{{wildcard(1)}}\"";
}

bool ensureStreams(const NatsConnection& nats, const StreamSettings& settings, std::string& error) {
  return ensureStream(nats, kAlarmStream, {"fm.alarms.*", "fm.part.*.*"}, settings, error) &&
         ensureStream(nats, kResultStream, {"fm.results.*"}, settings, error);
}

}  // namespace fmcorr
