// The command lines diff and test give their child replays, read back by the
// options of the real `replay` and `explain` commands: the child must see the
// files and figures the parent meant, whatever the file names look like.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/ChildCommandLine.h"
#include "explain/ExplainCli.h"
#include "replay/ReplayCli.h"

namespace {

// Parses `args` as fmcorr's own command line would be, then gives what each
// option of the command chosen received.
class ChildCommandLine : public ::testing::Test {
 protected:
  CLI::App* parse(std::vector<std::string> args) {
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    app_.parse(args);
    return app_.get_subcommands().front();
  }
  static std::vector<std::string> given(CLI::App* command, const std::string& option) {
    return command->get_option(option)->results();
  }

  CLI::App app_{"fmcorr"};
  fmcorr::ReplayCli replay_{app_};
  fmcorr::ExplainCli explain_{app_};
};

TEST_F(ChildCommandLine, TheChildReadsEveryFileAndFigureAsMeant) {
  // Names a parser might take for options, or split.
  const std::vector<std::vector<std::string>> names = {
      {"rules.xml", "alarms.jsonl", "results.jsonl", "/etc/fm"},
      {"-r.xml", "--help", "--quiet", "--config"},
      {"with space.xml", "a=b.jsonl", "--out=x", "dir with space"},
  };
  for (const std::vector<std::string>& name : names) {
    SCOPED_TRACE(name[0] + " " + name[1] + " " + name[2] + " " + name[3]);
    fmcorr::ChildReplayRequest request;
    request.rules = name[0];
    request.alarms = name[1];
    request.configDir = name[3];
    request.engines = 3;
    request.batch = 7;
    request.taskBatch = 1;

    CLI::App* replay = parse(fmcorr::childReplayArguments(request, name[2]));
    EXPECT_EQ(replay->get_name(), "replay");
    EXPECT_EQ(given(replay, "--rules"), std::vector<std::string>{name[0]});
    EXPECT_EQ(given(replay, "--alarms"), std::vector<std::string>{name[1]});
    EXPECT_EQ(given(replay, "--out"), std::vector<std::string>{name[2]});
    EXPECT_EQ(given(replay, "--config"), std::vector<std::string>{name[3]});
    EXPECT_EQ(given(replay, "--engines"), std::vector<std::string>{"3"});
    EXPECT_EQ(given(replay, "--batch"), std::vector<std::string>{"7"});
    EXPECT_EQ(given(replay, "--task-batch"), std::vector<std::string>{"1"});
    // A database of its own that ends with the child, and no summary.
    EXPECT_EQ(given(replay, "--db"), std::vector<std::string>{"sqlite::memory:"});
    EXPECT_EQ(replay->count("--quiet"), 1u);

    CLI::App* explain = parse(fmcorr::childExplainArguments(request, -1));
    EXPECT_EQ(explain->get_name(), "explain");
    EXPECT_EQ(given(explain, "--rules"), std::vector<std::string>{name[0]});
    EXPECT_EQ(given(explain, "--alarms"), std::vector<std::string>{name[1]});
    EXPECT_EQ(given(explain, "--csn"), std::vector<std::string>{"-1"});
    EXPECT_EQ(given(explain, "--config"), std::vector<std::string>{name[3]});
    EXPECT_EQ(given(explain, "--engines"), std::vector<std::string>{"3"});
    EXPECT_EQ(given(explain, "--batch"), std::vector<std::string>{"7"});
    EXPECT_EQ(given(explain, "--task-batch"), std::vector<std::string>{"1"});
  }
}

TEST_F(ChildCommandLine, WhatIsNotAskedForIsLeftToTheChild) {
  fmcorr::ChildReplayRequest request;
  request.rules = "rules.xml";
  request.alarms = "alarms.jsonl";
  const std::vector<std::vector<std::string>> lines = {fmcorr::childReplayArguments(request, "out.jsonl"),
                                                       fmcorr::childExplainArguments(request, 2)};
  for (const std::vector<std::string>& line : lines) {
    CLI::App* command = parse(line);  // each parse starts the app over
    SCOPED_TRACE(command->get_name());
    EXPECT_EQ(given(command, "--rules"), std::vector<std::string>{"rules.xml"});
    for (const char* option : {"--config", "--engines", "--batch", "--task-batch"}) {
      EXPECT_EQ(command->count(option), 0u) << option;
    }
  }
}

}  // namespace
