// How the command-line programs (fmcorr, fmcorr_gen) report a usage error.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace fmcli {

// CLI11's message, led by the command it is about. A word that names no
// command is said to be one: CLI11 would only ask for a command.
inline std::string failureMessage(const CLI::App* app, const CLI::Error& error) {
  std::string command = app->get_name();
  for (const CLI::App* sub : app->get_subcommands()) command += " " + sub->get_name();
  const std::vector<std::string> left = app->remaining();
  const std::string problem =
      app->get_subcommands().empty() && !left.empty() && left.front().rfind('-', 0) != 0
          ? "unknown command '" + left.front() + "'"
          : error.what();
  return command + ": " + problem + "\nRun '" + command + " --help' for the options.\n";
}

}  // namespace fmcli
