// The texts of the alarms of a described network, from its templates. The
// generator's main thread alone uses it, as the line writer's names.
#pragma once

#include "AlarmNames.h"
#include "NetworkDescription.h"

namespace fmcorr_gen {

class DescribedNames : public AlarmNames {
 public:
  // `description` must outlive the names.
  explicit DescribedNames(const NetworkDescription& description) : description_(description) {}

  int neType(const GeneratedAlarm&) const override { return description_.neType; }
  void appendNeFdn(std::string& out, const GeneratedAlarm& alarm) const override;
  void appendFdn(std::string& out, const GeneratedAlarm& alarm) const override;
  bool hasLocation(const GeneratedAlarm& alarm) const override;
  void appendLocation(std::string& out, const GeneratedAlarm& alarm) const override;
  void appendAdditionalText(std::string& out, const GeneratedAlarm& alarm) const override;
  int neTimeOffset(const GeneratedAlarm&) const override { return 0; }  // its NEs keep UTC

 private:
  const TextTemplate* locationOf(const GeneratedAlarm& alarm) const;

  const NetworkDescription& description_;
};

// The values a template of `alarm` may name, in a network of `nes` NEs.
TemplateValues valuesOf(const GeneratedAlarm& alarm, int nes);

}  // namespace fmcorr_gen
