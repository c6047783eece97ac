// Answering explain: the answers built once, then written in the format asked.
#include "explain/ExplainReport.h"

#include "explain/ExplainAnswerBuilder.h"
#include "explain/ExplainJson.h"
#include "explain/ExplainText.h"

namespace fmcorr {

namespace {

// Both printers go through here, so text and JSON are written from answers built the same way. The
// order of `csns` is kept, and a CSN named twice gets two answers; an empty list gives an empty
// vector.
std::vector<ExplainAnswer> answersFor(const ExplainRecorder& recorder, const std::vector<long>& csns) {
  std::vector<ExplainAnswer> answers;
  answers.reserve(csns.size());
  for (long csn : csns) answers.push_back(buildExplainAnswer(recorder, csn));
  return answers;
}

}  // namespace

void printExplainText(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns) {
  writeExplainText(out, answersFor(recorder, csns));
}

void printExplainJson(std::ostream& out, const ExplainRecorder& recorder, const std::vector<long>& csns) {
  writeExplainJson(out, answersFor(recorder, csns));
}

}  // namespace fmcorr
