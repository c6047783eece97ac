// Scenarios through the fmcorr binary. A scenario directory holds:
//   command        the fmcorr arguments; {dir} is the scenario directory,
//                  {examples} the examples directory, {out} the results file
//   expected.jsonl what fmcorr writes to {out} (when the command writes one)
//   expected.txt   lines that must appear on standard output and error
//   absent.txt     lines that must not appear there (a password, say)
//   printable      (empty) no control byte but line feed may appear there:
//                  outside text is shown escaped
//   env            NAME=value lines set for the command; FMC_CONFIG is
//                  cleared first, so the caller's environment stays out
//   status         the exit status (0 when missing)
// {dir} and {examples} are replaced in env, expected.txt and absent.txt too.
// FMC_UPDATE_EXPECTED=1 rewrites expected.jsonl from what fmcorr writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const kScenarios[] = {FMC_E2E_SCENARIOS};

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

class Scenario : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(Scenario, RunsAsExpected) {
  const fs::path dir = fs::path(FMC_E2E_DIR) / GetParam();
  const fs::path work = fs::path(::testing::TempDir()) /
                        ("fmcorr-e2e-" + std::string(GetParam()) + "-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path out = work / "results.jsonl";

  auto substituted = [&](std::string text) {
    replaceAll(text, "{dir}", dir.string());
    replaceAll(text, "{examples}", FMC_EXAMPLES_DIR);
    replaceAll(text, "{out}", out.string());
    return text;
  };
  std::string command = substituted(readFile(dir / "command"));
  while (!command.empty() && (command.back() == '\n' || command.back() == ' ')) command.pop_back();
  std::string environment = "env -u FMC_CONFIG";
  std::istringstream envLines(substituted(readFile(dir / "env")));
  for (std::string line; std::getline(envLines, line);) {
    if (!line.empty()) environment += " '" + line + "'";
  }
  const fs::path printed = work / "printed.txt";
  const std::string shell = "cd '" + work.string() + "' && " + environment + " '" + FMC_FMCORR + "' " +
                            command + " >'" + printed.string() + "' 2>&1";
  const int raw = std::system(shell.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const std::string output = readFile(printed);

  const int expectedStatus = fs::exists(dir / "status") ? std::atoi(readFile(dir / "status").c_str()) : 0;
  EXPECT_EQ(status, expectedStatus) << output;
  std::istringstream lines(substituted(readFile(dir / "expected.txt")));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    EXPECT_NE(output.find(line), std::string::npos) << "missing: " << line << "\n" << output;
  }
  std::istringstream absent(substituted(readFile(dir / "absent.txt")));
  for (std::string line; std::getline(absent, line);) {
    if (line.empty()) continue;
    EXPECT_EQ(output.find(line), std::string::npos) << "present: " << line << "\n" << output;
  }
  if (fs::exists(dir / "printable")) {
    for (std::size_t at = 0; at < output.size(); ++at) {
      const auto byte = static_cast<unsigned char>(output[at]);
      const bool c1 = byte == 0xC2 && at + 1 < output.size() && (output[at + 1] & 0xE0) == 0x80;
      if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) {
        ADD_FAILURE() << "control byte " << static_cast<int>(byte) << " at " << at << " of the output:\n"
                      << output;
        break;
      }
    }
  }
  if (fs::exists(dir / "expected.jsonl") || std::getenv("FMC_UPDATE_EXPECTED")) {
    const std::string results = fs::exists(out) ? readFile(out) : "";
    if (std::getenv("FMC_UPDATE_EXPECTED")) {
      std::ofstream(dir / "expected.jsonl") << results;
    } else {
      EXPECT_EQ(results, readFile(dir / "expected.jsonl"))
          << "results differ from " << (dir / "expected.jsonl");
    }
  }
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(E2e, Scenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });
