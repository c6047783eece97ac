// The operation-correlation plug-in contract. A product adds its own knowledge
// to correlation with a shared library in
// $KORVU_ROOT/common/alarm/plugins/fm/productCorrelation/ that exports
//
//   extern "C" Korvufm::OperationCorrelation* createCorreOperationDllRef();
//
// Each engine calls the factory once at start-up and keeps the object for its
// life. Calls come from the facts of several engines at once, each from its own
// engine's thread: an implementation must tolerate concurrent calls.
#pragma once

#include <string>
#include <vector>

namespace Korvufm {

// What the plug-in is told of one alarm.
struct OperCorrInfo_t {
  long lGroupID = 0;
  long lAlmId = 0;
  std::string strFDN;
  std::vector<std::string> vecLogicalVB;  // the values of the alarm's key=value texts, in order
};

class OperationCorrelation {
 public:
  // In slot order: a plug-in is built apart from the library and called by slot.
  // The engines never destroy the object; Release() is its last call.
  virtual ~OperationCorrelation() = default;
  // Called once, right after loading, with an empty parameter; the result is only traced.
  virtual int Init(std::string& param) = 0;
  // Called once when the engine goes; the object may free itself here.
  virtual int Release() = 0;
  // Physical VB value `index` of managed object `fdn` into `value`; non-zero on success.
  virtual int QueryPhyVBInfo(const std::string& fdn, unsigned int& index, long& value) = 0;
  // Whether the two alarms are operation-correlated; `arg` is the rule's, passed through.
  virtual bool CheckOperationCorrelation(OperCorrInfo_t& self, OperCorrInfo_t& other, long arg) = 0;
};

using CreateCorreOperationDllRef = OperationCorrelation* (*)();

}  // namespace Korvufm
