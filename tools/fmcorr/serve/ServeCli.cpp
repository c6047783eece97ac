#include "serve/ServeCli.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <regex>
#include <sstream>

#include "common/ChildCommandLine.h"
#include "common/ChildReplay.h"
#include "common/CliOptions.h"
#include "common/SettingsCheck.h"
#include "host/RuleFile.h"
#include "rules/PartitionCheck.h"
#include "serve/PartitionWorker.h"
#include "vtengine/VtText.h"

namespace fmcorr {

namespace {

// Test-only: a program that stands in for the partition worker, so that the
// supervisor's tests run without correlating (tests/serve). It is started
// with the worker's command line, as this program would be.
constexpr char kWorkerCommandVariable[] = "FMC_SERVE_WORKER_COMMAND";
// Where the workers, and a user who keeps credentials off the command line,
// give the NATS address.
constexpr char kNatsUrlVariable[] = "FMC_NATS_URL";

// This host's name and the process ID: unique among the servers alive.
std::string defaultServerId() {
  char host[256] = {};
  std::string id = ::gethostname(host, sizeof host - 1) == 0 ? host : "fmcorr";
  for (char& c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '-';
  }
  return id + "-" + std::to_string(::getpid());
}

// The rule file checked as `fmcorr check` checks it, in a child of its own
// so that the supervisor never holds the engines.
int checkRules(const WorkerOptions& worker) {
  ReplayScratchDir scratch("fmcorr-serve");
  if (!scratch.made()) {
    std::cerr << "fmcorr serve: a private directory: " << vt::printableText(scratch.failure()) << "\n";
    return 1;
  }
  const std::vector<std::string> args = {"check", worker.rulesPath, "--config", worker.configDir};
  ChildFiles files;
  files.printed = scratch.file("check.txt");
  files.noInput = true;
  const ChildReplay checked = runChildReplay(kThisProgram, args, files);
  if (checked.status == 0 && checked.abnormal.empty()) return 0;
  std::cerr << checked.printed;
  if (!checked.abnormal.empty()) {
    std::cerr << "fmcorr serve: checking the rule file: " << checked.abnormal << "\n";
    return 1;
  }
  std::cerr << "fmcorr serve: the rule file is refused\n";
  return checked.status == 2 ? 2 : 1;
}

// Several partitions split the alarms by NE, each partition on its own
// server: sound only when no rule relates alarms of two NEs, as a rule's
// partner on another partition is never seen. The rule file is known good.
int refuseRulesThatCrossNes(const WorkerOptions& worker) {
  if (worker.partitions <= 1) return 0;
  const Korvufm::RuleFileResult file = Korvufm::loadRuleFile(worker.rulesPath);
  std::vector<PlacedRule> placed;
  for (const Korvufm::CorrelateRule_t& rule : file.rules)
    placed.push_back({worker.rulesPath, file.lineOf(rule.ruleId.getRuleID()), rule});
  std::ostringstream crossing;
  if (reportPartitionByNe(placed, crossing)) return 0;
  std::cerr << crossing.str() << "fmcorr serve: --partitions " << worker.partitions
            << " refused: the rules above may relate alarms of two NEs, which two partitions would not see "
               "together; serve this rule set with --partitions 1\n";
  return 2;
}

}  // namespace

std::string metricsAddressProblem(const std::string& address) {
  static const std::regex form(R"((\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+):([0-9]{1,5}))");
  std::smatch parts;
  if (!std::regex_match(address, parts, form) || std::stol(parts[2].str()) > 65535)
    return "--metrics: HOST:PORT expected (such as 127.0.0.1:9464), not '" + address + "'";
  return "";
}

ServeCli::ServeCli(CLI::App& app) {
  WorkerOptions& worker = options_.worker;
  subcommand_ = app.add_subcommand(
      "serve", "Correlate alarms live from a NATS JetStream stream, the partitions shared among servers");
  subcommand_
      ->add_option("--nats", worker.natsUrl,
                   "The NATS server(s), comma-separated; from FMC_NATS_URL when not given, which keeps "
                   "credentials out of the process list")
      ->type_name("URL")
      ->envname(kNatsUrlVariable)
      ->required();
  subcommand_->add_option("--rules", worker.rulesPath, "The rule file; SIGHUP reads it again")
      ->type_name("RULES.xml")
      ->required();
  subcommand_
      ->add_option("--partitions", worker.partitions,
                   "Partitions the alarm stream is split into by NE (the NATS servers' subject mapping "
                   "must say the same)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  subcommand_
      ->add_option("--db", worker.dbUrl,
                   "The correlation-ID store, shared by the servers: postgresql://user@host/db (several "
                   "servers) or sqlite:PATH; the password comes from FMC_DB_PASSWORD")
      ->type_name("URL")
      ->default_str("the settings' own");
  subcommand_
      ->add_option("--metrics", options_.metricsAddress,
                   "Serve /metrics (Prometheus) and /healthz on HOST:PORT (port 0: one the system picks)")
      ->type_name("HOST:PORT")
      ->default_str("none");
  subcommand_->add_option("--speed", worker.speed, "The clock runs this many times the wall clock")
      ->type_name("S")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  subcommand_
      ->add_option("--lease-seconds", options_.leaseSeconds,
                   "A partition's lease lapses this long after its server stopped renewing it (the same "
                   "on every server)")
      ->type_name("T")
      ->check(CLI::Range(3, 3600))
      ->capture_default_str();
  subcommand_->add_option("--server-id", worker.serverId, "This server's name in the leases (unique)")
      ->type_name("ID")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            static const std::regex token("[A-Za-z0-9_-]{1,64}");
            return std::regex_match(text, token) ? "" : "letters, digits, '-' and '_' only, at most 64";
          },
          ""))
      ->default_str("HOST-PID");
  subcommand_
      ->add_option("--replicas", options_.replicas,
                   "Replicas of the streams and the lease bucket when they are made (3 on a three-node "
                   "cluster)")
      ->type_name("R")
      ->check(CLI::Range(1, 5))
      ->capture_default_str();
  addConfig(subcommand_, configOption_);
  // The worker's own: a supervisor starts `serve --partition P --status-fd FD ...`.
  subcommand_->add_option("--partition", partition_)->group("")->check(CLI::NonNegativeNumber);
  subcommand_->add_option("--status-fd", worker.statusFd)->group("")->check(CLI::NonNegativeNumber);
  subcommand_->footer(
      "Example:\n"
      "  fmcorr serve --nats nats://127.0.0.1:4222 --rules examples/network/rules-by-ne.xml --partitions 4 "
      "\\\n"
      "               --db postgresql://fm@db/fm --metrics 127.0.0.1:9464\n\n"
      "SIGTERM or SIGINT: the workers stop, the leases are given back, exit 0. SIGHUP: the workers read "
      "the\nrule file again. See docs/serve.md." +
      commandFooter());
}

std::string ServeCli::optionProblem() const {
  const WorkerOptions& worker = options_.worker;
  if (!worker.dbUrl.empty()) {
    const std::string problem = dbUrlProblem("--db", worker.dbUrl);
    if (!problem.empty()) return problem;
  }
  if (!options_.metricsAddress.empty()) {
    const std::string problem = metricsAddressProblem(options_.metricsAddress);
    if (!problem.empty()) return problem;
  }
  if (partition_ >= worker.partitions)
    return "--partition " + std::to_string(partition_) + ": 0 to " + std::to_string(worker.partitions - 1);
  return "";
}

int ServeCli::run(const std::string& configDir) {
  WorkerOptions& worker = options_.worker;
  worker.configDir = configDir;
  if (worker.serverId.empty()) worker.serverId = defaultServerId();
  if (partition_ >= 0) {
    worker.partition = partition_;
    return runPartitionWorker(worker);
  }
  // A SIGHUP while the rules are checked waits for the supervisor's signalfd
  // rather than ending the server, its default action.
  sigset_t reload;
  sigemptyset(&reload);
  sigaddset(&reload, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &reload, nullptr);
  int checked = checkRules(worker);
  if (checked == 0) checked = refuseRulesThatCrossNes(worker);
  if (checked != 0) return checked;
  const char* standIn = std::getenv(kWorkerCommandVariable);
  options_.workerProgram = standIn && *standIn ? standIn : kThisProgram;
  // The workers read the address from their environment, not from a command
  // line every user of the machine can list: it may carry a password. Set
  // here, before NATS starts any thread of its own.
  ::setenv(kNatsUrlVariable, worker.natsUrl.c_str(), 1);
  return runSupervisor(options_);
}

}  // namespace fmcorr
