// StopRequest: the handler and its flag.
#include "stream/StopRequest.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "common/InterruptCleanup.h"

namespace fmcorr {
namespace {

// Keeps the first stop signal received in one process-wide flag: watch() installs the handler, the
// handler sets the flag, and signal() reads it.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");

extern "C" void onStopSignal(int signal) {
  int none = 0;
  // The exchange succeeds only while the flag is 0, so the first signal's number stays.
  if (!gStopSignal.compare_exchange_strong(none, signal)) ::_exit(128 + signal);  // asked twice
}

}  // namespace

void StopRequest::watch() {
  struct sigaction noting = {};
  noting.sa_handler = onStopSignal;
  ::sigemptyset(&noting.sa_mask);
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction current = {};
    // With SA_SIGINFO set the handler is in sa_sigaction, so sa_handler is compared only without
    // it.
    if (::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_DFL) {
      ::sigaction(signal, &noting, nullptr);
    }
  }
}

int StopRequest::signal() { return gStopSignal.load(); }

void StopRequest::endBySignal(int signal) { InterruptCleanup::endBySignal(signal); }

}  // namespace fmcorr
