// Supervisor: one loop on the main thread. Signals arrive on a signalfd, the
// workers' status lines on their pipes; once a second the server announces
// itself, renews its leases and balances its share.
#include "serve/Supervisor.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>

#include "serve/PartitionLeases.h"
#include "serve/ServeMetrics.h"
#include "serve/WorkerProcess.h"
#include "stream/StreamLayout.h"
#include "vtengine/VtText.h"

namespace fmcorr {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Each tick is timed from the moment the last one began, so a tick that NATS held up is not made
// up for by a burst of them.
constexpr milliseconds kTick{1000};         // announce, renew, balance
// Also the resolution of the kill, restart and lease deadlines: no timer wakes the loop for them,
// so each may be noticed about this much late.
constexpr milliseconds kPoll{100};          // the longest wait for anything else
constexpr seconds kStopGrace{5};            // a worker told to stop is killed after this
// A lease that heldUntil puts at 10.0 s is given up from 9.0 s on, which leaves room for the poll
// and for the kill.
constexpr milliseconds kLeaseMargin{1000};  // a lease not renewed is given up this long before it may lapse
constexpr seconds kFirstBackoff{1};
constexpr seconds kLongestBackoff{30};
constexpr seconds kHealthyRun{60};  // a worker that ran this long starts its backoff afresh

void say(const std::string& text) { std::cerr << "fmcorr serve: " << vt::printableText(text) << "\n"; }

// One partition held: its worker, and what it is doing.
struct Slot {
  // Destroying the slot kills and reaps a child still running, so erasing a slot from owned_ never
  // leaves its process behind.
  WorkerProcess worker;
  // Never cleared again: a stopping slot can only leave owned_, it is not restarted.
  bool stopping = false;  // told to stop (given back, or the server stops)
  Clock::time_point killAt;
  Clock::time_point restartAt;  // when a failed worker starts again
  // Set before each attempt to start, so it also dates one that failed.
  Clock::time_point startedAt;
  // Counts ended workers only; a start that fails outright leaves it as it was.
  int failures = 0;
};

class Supervisor {
 public:
  explicit Supervisor(const SupervisorOptions& options) : options_(options) {}
  ~Supervisor() {
    if (signalFd_ >= 0) ::close(signalFd_);
  }
  int run();

 private:
  bool setUp();
  void handleSignals();
  void waitForEvents();
  void reapWorkers();
  void startDueWorkers();
  void enforceLeaseDeadlines();
  void renewLeases();
  void balance();
  void stopWorker(int partition, Slot& slot);
  void beginShutdown(int status);
  void loseLease(int partition, const char* why);
  void publishSnapshot();
  bool startWorker(int partition, Slot& slot);

  const SupervisorOptions& options_;
  int signalFd_ = -1;
  // The order of these members matters, as they are destroyed from the last to the first: the
  // workers in owned_ go before the leases, the metrics server before the metrics it was made
  // with, and the leases before their connection.
  std::unique_ptr<NatsConnection> nats_;
  std::unique_ptr<PartitionLeases> leases_;
  ServeMetrics metrics_;
  std::unique_ptr<MetricsServer> metricsServer_;
  // A slot stays here for as long as the lease counts as held, also while its worker is stopping
  // or waits to start again. Only the main thread touches it.
  std::map<int, std::unique_ptr<Slot>> owned_;
  bool shuttingDown_ = false;
  int exitStatus_ = 0;
  std::int64_t restarts_ = 0;
  std::int64_t leasesLost_ = 0;
  bool announcedLast_ = true;
};

bool Supervisor::setUp() {
  // Blocked before NATS starts its threads, so that they inherit the mask
  // and these signals reach the signalfd alone.
  sigset_t handled;
  sigemptyset(&handled);
  for (int number : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&handled, number);
  // CLOEXEC keeps the descriptor out of the workers; NONBLOCK lets handleSignals read until
  // nothing is left instead of hanging there.
  if (::sigprocmask(SIG_BLOCK, &handled, nullptr) != 0 ||
      (signalFd_ = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK)) < 0) {
    say("cannot handle signals");
    return false;
  }
  std::string error;
  nats_ =
      NatsConnection::open(options_.worker.natsUrl, "fmcorr serve " + options_.worker.serverId, false, error);
  if (!nats_) {
    say(error);
    return false;
  }
  StreamSettings streams;
  streams.replicas = options_.replicas;
  if (!ensureStreams(*nats_, streams, error)) {
    say(error);
    return false;
  }
  leases_ = std::make_unique<PartitionLeases>(*nats_, options_.worker.serverId, options_.leaseSeconds);
  if (!leases_->open(options_.replicas, error)) {
    say(error);
    return false;
  }
  // A bucket just made may not answer for a moment (no responders yet): the
  // loop announces again each tick, as it does after any outage.
  if (!leases_->announce(error)) {
    say(error + "; retrying");
    announcedLast_ = false;
  }
  if (!options_.metricsAddress.empty()) {
    metricsServer_ = std::make_unique<MetricsServer>(metrics_);
    if (!metricsServer_->start(options_.metricsAddress, error)) {
      say(error);
      return false;
    }
    // Cut at the last colon, so that a host which itself contains colons stays whole. The port is
    // the one the server reports, not the text of the option.
    const std::string host = options_.metricsAddress.substr(0, options_.metricsAddress.rfind(':'));
    say("metrics on http://" + host + ":" + std::to_string(metricsServer_->port()) + "/metrics");
  }
  say("server " + options_.worker.serverId + " serving up to " + std::to_string(options_.worker.partitions) +
      " partitions");
  return true;
}

// The order within a round matters: ended workers are reaped before the lease deadlines are
// checked, and both come before the tick, so that renewing and balancing see only partitions still
// held.
int Supervisor::run() {
  if (!setUp()) return 1;
  // Due at once: the first round already announces and takes partitions.
  Clock::time_point nextTick = Clock::now();
  for (;;) {
    publishSnapshot();
    waitForEvents();
    handleSignals();
    reapWorkers();
    enforceLeaseDeadlines();
    // A shutdown ends only when every slot is gone, which takes as many rounds as the slowest
    // worker needs to stop or be killed.
    if (shuttingDown_ && owned_.empty()) break;
    if (Clock::now() >= nextTick) {
      nextTick = Clock::now() + kTick;
      std::string error;
      if (!shuttingDown_) {
        // Said once until NATS answers again, not every second.
        const bool announced = leases_->announce(error);
        if (!announced && announcedLast_) say(error + "; retrying");
        if (announced && !announcedLast_) say("NATS answers again");
        announcedLast_ = announced;
      }
      // Also while shutting down: a worker still finishing needs its lease, or another server
      // could start on the same partition beside it.
      renewLeases();
      if (!shuttingDown_) balance();
    }
    startDueWorkers();
  }
  leases_->withdraw();
  say("stopped");
  return exitStatus_;
}

void Supervisor::waitForEvents() {
  std::vector<pollfd> watched{{signalFd_, POLLIN, 0}};
  std::vector<Slot*> readers;
  for (auto& [partition, slot] : owned_) {
    // A worker waiting to start again has no pipe. Skipping it in both lists keeps readers[i - 1]
    // the owner of watched[i], entry 0 being the signalfd.
    if (slot->worker.statusFd() < 0) continue;
    watched.push_back({slot->worker.statusFd(), POLLIN, 0});
    readers.push_back(slot.get());
  }
  if (::poll(watched.data(), watched.size(), static_cast<int>(kPoll.count())) <= 0) return;
  for (std::size_t i = 1; i < watched.size(); ++i) {
    // Any event counts, not just POLLIN: after a hangup readStatus meets the end of the pipe and
    // closes it, otherwise poll would return at once in every round.
    if (watched[i].revents) readers[i - 1]->worker.readStatus();
  }
}

void Supervisor::handleSignals() {
  signalfd_siginfo info;
  // Pending signals of one kind merge into one, so a single SIGCHLD may stand for several ended
  // workers; reapWorkers therefore asks each of them.
  while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    const int number = static_cast<int>(info.ssi_signo);
    if (number == SIGHUP) {
      say("SIGHUP: the workers read the rules again");
      for (auto& [partition, slot] : owned_) slot->worker.signal(SIGHUP);
    } else if (number == SIGTERM || number == SIGINT) {
      if (!shuttingDown_) say(number == SIGTERM ? "SIGTERM: stopping" : "SIGINT: stopping");
      beginShutdown(0);
    }
    // SIGCHLD only wakes the loop: the workers are reaped below.
  }
}

// The first cause decides the exit status: a SIGTERM after a worker's exit 2 leaves it at 2. Slots
// already stopping are passed over, so a repeated signal does not push their killAt back. Nothing
// is erased here, which lets reapWorkers call this in the middle of its iteration.
void Supervisor::beginShutdown(int status) {
  if (!shuttingDown_) exitStatus_ = status;
  shuttingDown_ = true;
  for (auto& [partition, slot] : owned_) {
    if (!slot->stopping) stopWorker(partition, *slot);
  }
}

// Only asks; reapWorkers later kills, releases and erases. With no child running the signal does
// nothing, and the next reapWorkers gives the partition back directly.
void Supervisor::stopWorker(int partition, Slot& slot) {
  slot.stopping = true;
  slot.killAt = Clock::now() + kStopGrace;
  slot.worker.signal(SIGTERM);
  (void)partition;
}

bool Supervisor::startWorker(int partition, Slot& slot) {
  const WorkerOptions& worker = options_.worker;
  std::vector<std::string> args = {"serve",
                                   "--partition",
                                   std::to_string(partition),
                                   "--status-fd",
                                   std::to_string(WorkerProcess::kStatusFd),
                                   "--rules",
                                   worker.rulesPath,
                                   "--partitions",
                                   std::to_string(worker.partitions),
                                   "--speed",
                                   std::to_string(worker.speed),
                                   "--server-id",
                                   worker.serverId,
                                   "--config",
                                   worker.configDir};
  // Without --db the worker falls back on the store its settings name.
  if (!worker.dbUrl.empty()) args.insert(args.end(), {"--db", worker.dbUrl});
  std::string error;
  slot.startedAt = Clock::now();
  // start() waits for the outcome of exec, so a program that cannot be run is reported here and
  // not as a worker that ended.
  if (slot.worker.start(options_.workerProgram, args, error)) return true;
  say("partition " + std::to_string(partition) + ": " + error);
  return false;
}

void Supervisor::reapWorkers() {
  for (auto it = owned_.begin(); it != owned_.end();) {
    const int partition = it->first;
    Slot& slot = *it->second;
    int status = 0;
    const bool idle = !slot.worker.running();  // waiting to start again
    // An idle slot that is stopping goes on to the release below: there is no child to wait for.
    if (idle && !slot.stopping) {
      ++it;
      continue;
    }
    if (!idle && !slot.worker.reap(status)) {
      if (slot.stopping && slot.worker.running() && Clock::now() >= slot.killAt) {
        say("partition " + std::to_string(partition) + ": the worker did not stop; killed");
        // Not erased yet: a later round reaps the killed child and only then releases the lease.
        slot.worker.signal(SIGKILL);
      }
      ++it;
      continue;
    }
    if (slot.stopping) {
      // Its worker is gone: the lease can go to another server at once.
      leases_->release(partition);
      say("partition " + std::to_string(partition) + " given back");
      it = owned_.erase(it);
      continue;
    }
    // Bad input would fail again after a restart, so this ends the whole server instead of backing
    // off. This slot is erased at once; the others stop in the usual way.
    if (status == 2) {
      say("partition " + std::to_string(partition) + ": the worker found its input bad (exit 2); stopping");
      beginShutdown(2);
      leases_->release(partition);
      it = owned_.erase(it);
      continue;
    }
    // A failure: started again after a backoff while the lease is held.
    if (Clock::now() - slot.startedAt >= kHealthyRun) slot.failures = 0;
    ++slot.failures;
    // Doubles with each failure: 1, 2, 4, 8, 16 s, then 32 cut to 30. The shift is capped at 5 so
    // that a long row of failures cannot overflow it.
    const seconds backoff = std::min(kLongestBackoff, kFirstBackoff * (1 << std::min(slot.failures - 1, 5)));
    slot.restartAt = Clock::now() + backoff;
    say("partition " + std::to_string(partition) + ": the worker ended with status " +
        std::to_string(status) + "; started again in " + std::to_string(backoff.count()) + " s");
    ++it;
  }
}

void Supervisor::startDueWorkers() {
  if (shuttingDown_) return;
  for (auto& [partition, slot] : owned_) {
    if (slot->worker.running() || slot->stopping || Clock::now() < slot->restartAt) continue;
    if (slot->startedAt != Clock::time_point{}) ++restarts_;
    if (!startWorker(partition, *slot)) {
      // Goes straight to the longest wait, as failures does not grow here and so gives no backoff
      // to double.
      slot->restartAt = Clock::now() + kLongestBackoff;
    }
  }
}

// The destructor run by the erase waits for the child's end, so the process is gone before the
// lease is forgotten. It is not released, since it may already belong to another server.
void Supervisor::loseLease(int partition, const char* why) {
  auto found = owned_.find(partition);
  if (found == owned_.end()) return;
  // Killed before anyone else may rebuild the partition from the same log.
  found->second->worker.signal(SIGKILL);
  owned_.erase(found);  // reaps it
  leases_->forget(partition);
  ++leasesLost_;
  say("partition " + std::to_string(partition) + ": lease lost (" + why + "); its worker killed");
}

void Supervisor::enforceLeaseDeadlines() {
  const Clock::time_point now = Clock::now();
  // Collected first, because loseLease erases from owned_ and would break the iteration.
  std::vector<int> expiring;
  for (const auto& [partition, slot] : owned_) {
    if (now >= leases_->heldUntil(partition) - kLeaseMargin) expiring.push_back(partition);
  }
  for (int partition : expiring) loseLease(partition, "not renewed in time");
}

void Supervisor::renewLeases() {
  std::vector<int> partitions;
  for (const auto& [partition, slot] : owned_) partitions.push_back(partition);
  for (int partition : partitions) {
    // A renewal that waits on NATS must not carry another lease past its time.
    enforceLeaseDeadlines();
    // The deadline check just above, or one in an earlier pass, may have dropped this partition
    // since the list was made.
    if (owned_.count(partition) == 0) continue;
    const PartitionLeases::Renewal renewal = leases_->renew(partition);
    // Any other failure to renew keeps the worker for now: the next tick tries again until
    // enforceLeaseDeadlines steps in.
    if (renewal == PartitionLeases::Renewal::kLost) loseLease(partition, "another server holds it");
  }
}

void Supervisor::balance() {
  PartitionLeases::Census census;
  // Without a usable census the server keeps what it holds and takes nothing new.
  if (!leases_->census(census) || census.liveServers < 1) return;
  const int partitions = options_.worker.partitions;
  // Rounded up, so the shares together cover every partition: 16 partitions over 3 servers give
  // (16 + 2) / 3 = 6 each.
  const int share = (partitions + census.liveServers - 1) / census.liveServers;
  // Slots being given back no longer count, or the next tick would give back more than needed.
  int active = 0;
  for (const auto& [partition, slot] : owned_) active += slot->stopping ? 0 : 1;
  // Above the share: the highest partitions go back, each once its worker stopped.
  for (auto it = owned_.rbegin(); it != owned_.rend() && active > share; ++it) {
    if (it->second->stopping) continue;
    say("partition " + std::to_string(it->first) + ": giving back (" + std::to_string(census.liveServers) +
        " servers alive)");
    stopWorker(it->first, *it->second);
    --active;
  }
  for (int partition = 0; partition < partitions && active < share; ++partition) {
    // owned_ includes stopping slots, so a partition on its way out is not taken again before its
    // worker is gone.
    if (owned_.count(partition) || census.heldPartitions.count(partition)) continue;
    if (!leases_->take(partition)) continue;
    say("partition " + std::to_string(partition) + " taken");
    auto slot = std::make_unique<Slot>();
    // The lease is kept although the start failed; startDueWorkers tries again after a second.
    if (!startWorker(partition, *slot)) slot->restartAt = Clock::now() + kFirstBackoff;
    owned_.emplace(partition, std::move(slot));
    ++active;
  }
}

void Supervisor::publishSnapshot() {
  ServeSnapshot snapshot;
  snapshot.natsConnected = nats_->connected();
  snapshot.workerRestarts = restarts_;
  snapshot.leasesLost = leasesLost_;
  for (const auto& [partition, slot] : owned_) {
    OwnedPartition shown;
    shown.partition = partition;
    // Kept from the previous run until a worker starts again, so a restarting partition still
    // shows its last figures.
    shown.status = slot->worker.lastStatus();
    if (slot->stopping) {
      shown.state = "stopping";
    } else if (!slot->worker.running()) {
      shown.state = "restarting";
    } else {
      shown.state = shown.status ? shown.status->state : "starting";
    }
    snapshot.owned.push_back(std::move(shown));
  }
  metrics_.update(std::move(snapshot));
}

}  // namespace

int runSupervisor(const SupervisorOptions& options) {
  Supervisor supervisor(options);
  return supervisor.run();
}

}  // namespace fmcorr
