// A plug-in that asks the engine registry for engines while it is created and
// started, as a product's plug-in may (to learn its engine's ID, say).
// QueryPhyVBInfo answers with what it got: value = the ID of the engine its
// factory got for slot 0 (-1 for none), index = the ID its Init got for slot 1.
#include "fm/correlate_engine.h"
#include "fm/operation_correlation.h"

namespace {

long idOf(Korvufm::CCorrelateEngine* engine) { return engine ? engine->getEngineID() : -1; }

class AsksEngines : public Korvufm::OperationCorrelation {
 public:
  AsksEngines() : m_lFactoryAnswer(idOf(Korvufm::CCorrelateEngine::Instance(0))) {}

  int Init(std::string&) override {
    m_lInitAnswer = idOf(Korvufm::CCorrelateEngine::Instance(1));
    return 0;
  }

  int Release() override {
    delete this;
    return 0;
  }

  int QueryPhyVBInfo(const std::string&, unsigned int& index, long& value) override {
    value = m_lFactoryAnswer;
    index = static_cast<unsigned int>(m_lInitAnswer);
    return 1;
  }

  bool CheckOperationCorrelation(Korvufm::OperCorrInfo_t&, Korvufm::OperCorrInfo_t&, long) override {
    return false;
  }

 private:
  long m_lFactoryAnswer;
  long m_lInitAnswer = -1;
};

}  // namespace

extern "C" Korvufm::OperationCorrelation* createCorreOperationDllRef() { return new AsksEngines; }
