// The result codes the host and the library return, and the function types of
// the product entry's handleAlarm. Every layer above the rule engine includes
// this header (the rule engine returns codes of its own); the values are the
// ones FM servers and the rule log already know, so they never change.
#pragma once

namespace Korvufm {

// Results of type long (or int) of the host's and the library's operations.
// A call documents which of these it returns; a few calls of the product
// entry and of the rule-engine wrappers return 0, 1 or -1 instead.
namespace ResultCode {

// Everything the call was asked to do was done.
constexpr long kSuccess = 33000;
// Some of the work was done, some not (e.g. some rules loaded, some IDs stored).
constexpr long kPartlyFailed = 33001;
// Nothing was done, or the call could not start (traced at the failure).
constexpr long kFailed = 33002;
// A rule's alarm kinds, written as the rule log writes them, exceed 200
// characters; the rule gets no rule-engine text.
constexpr long kAlarmKindsTooLong = 33021;
// Writing the temporary table of alarm CSNs (ageing correlation IDs) failed.
constexpr long kCsnTableWriteFailed = 33032;
// The rule engine refused to register or deregister a rule's text.
constexpr long kRuleEngineRefused = 34003;

}  // namespace ResultCode

// Function types: the first argument of handleAlarm and of the dispatcher the
// product library calls back, and the key of the function switch table.
namespace FuncType {

// Alarms in: the list is spread over the engines for correlation.
constexpr unsigned int kAlarms = 1;
// Correlation IDs: the list's alarms get their corr_id merged and are added
// to the current alarms. Until this runs an alarm's corr_id stays empty.
constexpr unsigned int kCorrIds = 2;
// Dispatcher only: the argument is an unsigned int function type whose switch
// is asked; the answer is 1 (on) or 0.
constexpr unsigned int kSwitchQuery = 100;

}  // namespace FuncType

}  // namespace Korvufm
