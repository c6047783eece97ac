// The options and help text that several `fmcorr` commands share: each
// command's file adds them to its own subcommand. Called from the main thread
// while the command line is being set up.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace fmcorr {

// Where the configuration is found, then the exit status (kExitStatus, or the
// command's own): the end of every command's help.
extern const char* const kConfigFooter;
extern const char* const kExitStatus;
std::string commandFooter();  // kConfigFooter, then kExitStatus

// A whole number of at least `least`, said in words rather than as CLI11's
// range up to the largest double.
CLI::Validator atLeast(long least);

// A CSN as the alarm file writes it: decimal, 32 bits, -1 too (never 0x10 as
// 16); with `rootsOnly`, 0 or more.
CLI::Validator csnText(bool rootsOnly = false);

CLI::Option* addConfig(CLI::App* command, std::string& dir);
CLI::Option* addEngines(CLI::App* command, long& engines);
CLI::Option* addBatch(CLI::App* command, long& batch);
CLI::Option* addTaskBatch(CLI::App* command, long& taskBatch);

}  // namespace fmcorr
