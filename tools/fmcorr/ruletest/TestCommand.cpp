// Rule tests. Each input of a test file is replayed once by a child fmcorr of
// its own (the product's singletons start fresh), into an in-memory database;
// inline rules and alarms are written to a private directory first, and the
// child's messages name the test file's lines instead of those copies.
#include "ruletest/TestCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "common/ChildCommandLine.h"
#include "common/ChildReplay.h"
#include "common/CommandFiles.h"
#include "common/ReplayResults.h"
#include "rules/RuleLint.h"
#include "ruletest/TestFile.h"
#include "ruletest/TestVerdict.h"
#include "vtengine/VtText.h"

namespace fmcorr {

namespace {

bool writeAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// A scratch copy as the child names it, and where it came from in the test file.
struct ScratchName {
  std::string path;
  std::string what;                          // "inline rules", "inline alarms"
  int firstLine = 0;                         // inline rules: the test-file line of line 1
  const std::vector<int>* lineOf = nullptr;  // inline alarms: the test-file line of each
};

// "SCRATCH:N:" becomes "TEST:LINE:", a scratch path without a line "TEST
// (what)", in the child's printed text, where both are escaped.
std::string renameScratch(std::string text, const std::string& test, const std::vector<ScratchName>& names) {
  const std::string testPath = vt::printableText(test);
  for (const ScratchName& name : names) {
    const std::string path = vt::printableText(name.path);
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
      std::size_t end = at + path.size();
      std::size_t digits = end + 1;
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
      std::string shown = testPath + " (" + name.what + ")";
      if (end < text.size() && text[end] == ':' && digits > end + 1) {
        const long line = std::atol(text.substr(end + 1, digits - end - 1).c_str());
        long mapped = 0;
        if (name.lineOf) {
          mapped = line >= 1 && line <= static_cast<long>(name.lineOf->size()) ? (*name.lineOf)[line - 1] : 0;
        } else {
          mapped = name.firstLine + line - 1;
        }
        if (mapped > 0) {
          shown = testPath + ":" + std::to_string(mapped);
          end = digits;
        }
      }
      text.replace(at, end - at, shown);
      at += shown.size();
    }
  }
  return text;
}

std::string indented(const std::string& text, const std::string& indent) {
  std::stringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) out += indent + line + "\n";
  return out;
}

// The explain hook: what `fmcorr explain` says of the alarm, when the program
// has that command (the child exits 0); nothing otherwise.
std::string explainAlarm(const std::string& fmcorr, const std::string& rules, const std::string& alarms,
                         const std::string& configDir, long csn, const ReplayScratchDir& scratch) {
  ChildReplayRequest request;
  request.rules = rules;
  request.alarms = alarms;
  request.configDir = configDir;
  ChildFiles files;
  files.printed = scratch.file("explain.txt");
  files.errors = "/dev/null";
  files.noInput = true;
  const ChildReplay child = runChildReplay(fmcorr, childExplainArguments(request, csn), files);
  return child.status == 0 ? child.printed : "";
}

int runTestFile(const std::string& path, const std::string& configDir, const std::string& fmcorr) {
  RuleTestFile test;
  std::string error;
  if (!readTestFile(path, test, error)) {
    std::cerr << vt::printableText(error) << "\n";
    std::cout << vt::printableText(path) << ": ERROR, not a test file\n";
    return 2;
  }
  // What it names is read while the verdicts are printed: none of it may be standard output.
  std::vector<CommandFile> named = {{"", test.rulesFile, "the rule file", false}};
  for (const TestInput& input : test.inputs) named.push_back({"", input.file, "the alarm file", false});
  if (!checkDistinctFiles(named, error)) {
    std::cerr << path << ": " << error << "\n";
    return 2;
  }
  ReplayScratchDir scratch("fmcorr-test");
  if (!scratch.made()) {
    std::cerr << "fmcorr test: no private temporary directory: " << vt::printableText(scratch.failure())
              << "\n";
    return 1;
  }
  std::vector<ScratchName> names;
  std::string rules = test.rulesFile;
  if (rules.empty()) {
    rules = scratch.file("rules.xml");
    names.push_back({rules, "inline rules", test.rulesFirstLine, nullptr});
    if (!writeAll(rules, test.rulesText)) {
      std::cerr << vt::printableText(rules) << ": cannot be written\n";
      return 1;
    }
  }
  std::set<std::size_t> used;
  for (const TestCase& testCase : test.cases) used.insert(testCase.input);
  std::vector<std::string> alarmFiles(test.inputs.size());
  std::vector<ReplayResults> results(test.inputs.size());
  for (std::size_t k : used) {
    const TestInput& input = test.inputs[k];
    const std::string tag = std::to_string(k);
    alarmFiles[k] = input.file;
    if (alarmFiles[k].empty()) {
      alarmFiles[k] = scratch.file("alarms-" + tag + ".jsonl");
      names.push_back({alarmFiles[k], "inline alarms", 0, &input.lineOf});
      std::string lines;
      for (const std::string& line : input.lines) lines += line + "\n";
      if (!writeAll(alarmFiles[k], lines)) {
        std::cerr << vt::printableText(alarmFiles[k]) << ": cannot be written\n";
        return 1;
      }
    }
    const std::string out = scratch.file("results-" + tag + ".jsonl"),
                      log = scratch.file("replay-" + tag + ".log");
    ChildReplayRequest request;
    request.rules = rules;
    request.alarms = alarmFiles[k];
    request.configDir = configDir;
    ChildFiles files;
    files.printed = log;
    files.noInput = true;
    const ChildReplay child = runChildReplay(fmcorr, childReplayArguments(request, out), files);
    if (child.status != 0) {
      std::cerr << vt::printableText(path) << ":" << input.line << ": the replay failed ("
                << (!child.abnormal.empty() ? "it did not run or end"
                                            : "exit status " + std::to_string(child.status))
                << "):\n"
                << indented(renameScratch(child.printed, path, names), "  ");
      std::cout << vt::printableText(path) << ": ERROR, "
                << (child.status == 2 ? "bad input" : "the replay failed") << "\n";
      return child.status == 2 ? 2 : 1;
    }
    if (!readResults(out, results[k], error)) {
      std::cerr << "fmcorr test: " << vt::printableText(error) << "\n";
      return 1;
    }
  }

  std::size_t failed = 0;
  for (const TestCase& testCase : test.cases) {
    const std::vector<CaseFailure> failures =
        checkCase(testCase, test.inputs[testCase.input], results[testCase.input]);
    if (failures.empty()) continue;
    ++failed;
    std::cout << "FAIL " << vt::printableText(path) << ":" << testCase.line << ": "
              << vt::printableText(testCase.name) << "\n";
    std::vector<long> explained;
    for (const CaseFailure& failure : failures) {
      std::cout << "  " << vt::printableText(path) << ":" << failure.line << ": csn " << failure.csn << " "
                << vt::printableText(failure.key) << ": expected " << vt::printableText(failure.expected)
                << ", got " << vt::printableText(failure.got) << "\n";
      if (std::find(explained.begin(), explained.end(), failure.csn) == explained.end()) {
        explained.push_back(failure.csn);
      }
    }
    for (long csn : explained) {
      const std::string why =
          explainAlarm(fmcorr, rules, alarmFiles[testCase.input], configDir, csn, scratch);
      if (!why.empty()) {
        std::cout << "  explain csn " << csn << ":\n" << indented(renameScratch(why, path, names), "    ");
      }
    }
  }
  if (failed == 0) {
    std::cout << vt::printableText(path) << ": PASS, " << counted(test.cases.size(), "case") << "\n";
    return 0;
  }
  std::cout << vt::printableText(path) << ": FAIL, " << failed << " of " << counted(test.cases.size(), "case")
            << " failed\n";
  return 1;
}

}  // namespace

int runRuleTests(const std::vector<std::string>& files, const std::string& configDir,
                 const std::string& fmcorrPath) {
  if (files.empty()) {
    std::cerr << "fmcorr test: no test file\n";
    return 2;
  }
  std::vector<CommandFile> named;
  for (const std::string& file : files) named.push_back({"", file, "the test file", false});
  std::string error;
  if (!checkDistinctFiles(named, error)) {
    std::cerr << "fmcorr test: " << error << "\n";
    return 2;
  }
  int status = 0;
  for (const std::string& file : files) status = std::max(status, runTestFile(file, configDir, fmcorrPath));
  return status;
}

}  // namespace fmcorr
