// The options and help text that several `fmcorr` commands share: each
// command's file adds them to its own subcommand. Called from the main thread
// while the command line is being set up.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace fmcorr {

// The end of every command's help: where the configuration is found, then
// the exit status. A command with an exit status of its own (test) follows
// kConfigFooter with it; the others end with commandFooter().
extern const char* const kConfigFooter;
std::string commandFooter();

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
