// A plug-in that remembers whether the engine started it: QueryPhyVBInfo
// answers with the number of Init calls seen and the length of the last
// parameter, so a test can tell a started object from one that was not.
#include "fm/operation_correlation.h"

namespace {

class InitFlag : public Korvufm::OperationCorrelation {
 public:
  int Init(std::string& param) override {
    ++m_iInitCalls;
    m_lParamLength = static_cast<long>(param.size());
    return 7;  // not 0, so a trace of the result is told from a default
  }

  int Release() override {
    delete this;
    return 0;
  }

  // value = Init calls; index = length of the last Init parameter.
  int QueryPhyVBInfo(const std::string&, unsigned int& index, long& value) override {
    value = m_iInitCalls;
    index = static_cast<unsigned int>(m_lParamLength);
    return 1;
  }

  bool CheckOperationCorrelation(Korvufm::OperCorrInfo_t&, Korvufm::OperCorrInfo_t&, long) override {
    return false;
  }

 private:
  int m_iInitCalls = 0;
  long m_lParamLength = -1;
};

}  // namespace

extern "C" Korvufm::OperationCorrelation* createCorreOperationDllRef() { return new InitFlag; }
