// SIGINT and SIGTERM as a request to stop, for the stream commands that end
// on their own terms (publish waits for its confirmations, records --follow
// ends there). The handler only notes the signal; a second one ends the
// process at once. A signal the caller ignores stays ignored. Any thread may
// ask; the main thread calls watch() once, before the threads of the NATS
// client start.
#pragma once

namespace fmcorr {

class StopRequest {
 public:
  static void watch();
  // The signal that asked to stop; 0 while none did.
  static int signal();
  // Ends the process by `signal`, as it would have ended without the
  // handler, so that its caller sees which (a shell's 130 or 143). For the
  // end of a command that stopped on request, once it has tidied up.
  [[noreturn]] static void endBySignal(int signal);
};

}  // namespace fmcorr
