// `explain` and `replay --explain`: follows the replay as one of its
// observers, feeds the ExplainRecorder what happens to the named alarms and
// their partners, and prints the answer once the results are named. It reads
// the engines' facts, so it hears the replay on the correlation thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/AlarmFile.h"
#include "explain/ExplainRecorder.h"
#include "replay/ReplayObserver.h"

namespace fmcorr {

class ExplainObserver : public ReplayObserver {
 public:
  // The answer for `csns`, as text or JSON (`format` "json"), goes to `answer`;
  // `rules` is the rule file, read again for the rules' texts.
  ExplainObserver(std::vector<long> csns, std::string format, std::ostream& answer, bool afterSummary,
                  std::string rules)
      : csns_(std::move(csns)),
        format_(std::move(format)),
        answer_(answer),
        afterSummary_(afterSummary),
        rules_(std::move(rules)) {}

  // The named alarms as the input has them, before anything is correlated;
  // then `alarms` reads from the start. False with the reason when one is missing.
  bool readTargets(AlarmFile& alarms, std::string& error);

  ObserverThread thread() const override { return ObserverThread::kCorrelation; }
  // The engines' rules, as placed, and the kinds to follow.
  bool onStart(const ReplayStart& start, std::string& error) override;
  void onBatchRead(std::int64_t second, const std::vector<long>& csns) override;
  void onEngineFull(long csn, long facts) override;
  void onFactInserted(Korvufm::CCorrelateObjectVt* fact) override { recorder_.onInsert(fact); }
  void onFiredOn(long rule, const std::string& ruleName, const std::vector<void*>& facts) override;
  void onFactRetired(void* fact, const std::string& className) override {
    recorder_.onRetire(fact, className);
  }
  void onHandedBack(const Korvufm::AlmRecord_t& record, std::int64_t atMillis) override {
    recorder_.onHandedBack(record, atMillis);
  }
  void onDiscarded(long csn, std::int64_t atMillis, const std::vector<long>&) override {
    recorder_.onDiscarded(csn, atMillis);
  }
  // The answer.
  void onFinished() override;

 private:
  const std::vector<long> csns_;
  const std::string format_;
  std::ostream& answer_;
  const bool afterSummary_;  // a blank line parts it from the summary
  const std::string rules_;
  ExplainRecorder recorder_;
};

}  // namespace fmcorr
