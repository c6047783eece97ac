// The texts of a generated alarm: its NE type, FDNs, location, additional
// text and NE local time. The line writer asks them of the network the
// alarms are generated for; any thread may call a const implementation.
#pragma once

#include <string>

#include "GeneratedAlarm.h"

namespace fmcorr_gen {

class AlarmNames {
 public:
  virtual ~AlarmNames() = default;

  virtual int neType(const GeneratedAlarm& alarm) const = 0;
  // Each appends to `out` the text of a JSON string, escaped where needed.
  virtual void appendNeFdn(std::string& out, const GeneratedAlarm& alarm) const = 0;
  virtual void appendFdn(std::string& out, const GeneratedAlarm& alarm) const = 0;
  virtual bool hasLocation(const GeneratedAlarm& alarm) const = 0;
  virtual void appendLocation(std::string& out, const GeneratedAlarm& alarm) const = 0;
  virtual void appendAdditionalText(std::string& out, const GeneratedAlarm& alarm) const = 0;
  // NE local time minus UTC, in seconds.
  virtual int neTimeOffset(const GeneratedAlarm& alarm) const = 0;
};

}  // namespace fmcorr_gen
