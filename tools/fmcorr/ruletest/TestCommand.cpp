// Rule tests. Each input of a test file is replayed once by a child fmcorr of
// its own (the product's singletons start fresh), into an in-memory database;
// inline rules and alarms are written to a private directory first, and the
// child's messages name the test file's lines instead of those copies.
#include "ruletest/TestCommand.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <chrono>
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
#include "ruletest/JunitReport.h"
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

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool selected(const std::string& name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  for (const std::string& pattern : patterns) {
    if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
  }
  return false;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

int runTestFile(const std::string& path, const std::string& configDir, const std::string& fmcorr,
                const RuleTestChoice& choice, JunitReport* junit) {
  const auto started = std::chrono::steady_clock::now();
  const std::string shownPath = vt::printableText(path);
  // A file that cannot be run: its messages on standard error, its verdict
  // (if any) on standard output, and both as the JUnit report's error.
  auto refuse = [&](int status, const std::string& messages, const std::string& verdict) {
    std::cerr << messages;
    if (!verdict.empty()) std::cout << shownPath << ": " << verdict << "\n";
    if (junit)
      junit->addError(shownPath, verdict.empty() ? firstLine(messages) : verdict, messages,
                      secondsSince(started));
    return status;
  };
  RuleTestFile test;
  std::string error;
  if (!readTestFile(path, test, error))
    return refuse(2, vt::printableText(error) + "\n", "ERROR, not a test file");
  // What it names is read while the verdicts are printed: none of it may be standard output.
  std::vector<CommandFile> named = {{"", test.rulesFile, "the rule file", false}};
  for (const TestInput& input : test.inputs) named.push_back({"", input.file, "the alarm file", false});
  if (!checkDistinctFiles(named, error)) return refuse(2, shownPath + ": " + error + "\n", "");
  std::vector<const TestCase*> cases;
  for (const TestCase& testCase : test.cases) {
    if (selected(testCase.name, choice.run)) cases.push_back(&testCase);
  }
  const std::string notRun =
      choice.run.empty() ? "" : " (" + counted(test.cases.size() - cases.size(), "case") + " not run: --run)";
  if (cases.empty() && !choice.run.empty()) {
    std::cout << shownPath << ": SKIP, no case matches --run (" << counted(test.cases.size(), "case")
              << " not run)\n";
    if (junit) junit->addSuite(shownPath, {}, secondsSince(started));
    return 0;
  }
  ReplayScratchDir scratch("fmcorr-test");
  if (!scratch.made()) {
    return refuse(
        1, "fmcorr test: no private temporary directory: " + vt::printableText(scratch.failure()) + "\n", "");
  }
  std::vector<ScratchName> names;
  std::string rules = test.rulesFile;
  if (rules.empty()) {
    rules = scratch.file("rules.xml");
    names.push_back({rules, "inline rules", test.rulesFirstLine, nullptr});
    if (!writeAll(rules, test.rulesText))
      return refuse(1, vt::printableText(rules) + ": cannot be written\n", "");
  }
  std::set<std::size_t> used;
  for (const TestCase* testCase : cases) used.insert(testCase->input);
  std::vector<std::string> alarmFiles(test.inputs.size());
  std::vector<ReplayResults> results(test.inputs.size());
  // Each replay's time, shared among the cases run on its alarms.
  std::vector<double> replaySeconds(test.inputs.size(), 0);
  std::vector<std::size_t> casesOn(test.inputs.size(), 0);
  for (const TestCase* testCase : cases) ++casesOn[testCase->input];
  for (std::size_t k : used) {
    const auto replayStarted = std::chrono::steady_clock::now();
    const TestInput& input = test.inputs[k];
    const std::string tag = std::to_string(k);
    alarmFiles[k] = input.file;
    if (alarmFiles[k].empty()) {
      alarmFiles[k] = scratch.file("alarms-" + tag + ".jsonl");
      names.push_back({alarmFiles[k], "inline alarms", 0, &input.lineOf});
      std::string lines;
      for (const std::string& line : input.lines) lines += line + "\n";
      if (!writeAll(alarmFiles[k], lines)) {
        return refuse(1, vt::printableText(alarmFiles[k]) + ": cannot be written\n", "");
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
      return refuse(child.status == 2 ? 2 : 1,
                    shownPath + ":" + std::to_string(input.line) + ": the replay failed (" +
                        (!child.abnormal.empty() ? "it did not run or end"
                                                 : "exit status " + std::to_string(child.status)) +
                        "):\n" + indented(renameScratch(child.printed, path, names), "  "),
                    child.status == 2 ? "ERROR, bad input" : "ERROR, the replay failed");
    }
    if (!readResults(out, results[k], error)) {
      return refuse(1, "fmcorr test: " + vt::printableText(error) + "\n", "");
    }
    replaySeconds[k] = secondsSince(replayStarted);
  }

  std::size_t failed = 0;
  std::vector<JunitReport::Case> outcomes;
  for (const TestCase* testCase : cases) {
    const auto caseStarted = std::chrono::steady_clock::now();
    const std::vector<CaseFailure> failures =
        checkCase(*testCase, test.inputs[testCase->input], results[testCase->input]);
    JunitReport::Case outcome;
    outcome.name = vt::printableText(testCase->name);
    if (!failures.empty()) {
      ++failed;
      std::string block = "FAIL " + shownPath + ":" + std::to_string(testCase->line) + ": " +
                          vt::printableText(testCase->name) + "\n";
      std::vector<long> explained;
      for (const CaseFailure& failure : failures) {
        const std::string said = shownPath + ":" + std::to_string(failure.line) + ": csn " +
                                 std::to_string(failure.csn) + " " + vt::printableText(failure.key) +
                                 ": expected " + vt::printableText(failure.expected) + ", got " +
                                 vt::printableText(failure.got);
        if (outcome.message.empty()) {
          outcome.message =
              said + (failures.size() > 1 ? " (and " + std::to_string(failures.size() - 1) + " more)" : "");
        }
        block += "  " + said + "\n";
        if (std::find(explained.begin(), explained.end(), failure.csn) == explained.end()) {
          explained.push_back(failure.csn);
        }
      }
      for (long csn : explained) {
        const std::string why =
            explainAlarm(fmcorr, rules, alarmFiles[testCase->input], configDir, csn, scratch);
        if (!why.empty()) {
          block += "  explain csn " + std::to_string(csn) + ":\n" +
                   indented(renameScratch(why, path, names), "    ");
        }
      }
      std::cout << block;
      outcome.failed = true;
      outcome.text = std::move(block);
    }
    outcome.seconds = secondsSince(caseStarted) + replaySeconds[testCase->input] / casesOn[testCase->input];
    outcomes.push_back(std::move(outcome));
  }
  if (junit) junit->addSuite(shownPath, std::move(outcomes), secondsSince(started));
  if (failed == 0) {
    std::cout << shownPath << ": PASS, " << counted(cases.size(), "case") << notRun << "\n";
    return 0;
  }
  std::cout << shownPath << ": FAIL, " << failed << " of " << counted(cases.size(), "case") << " failed"
            << notRun << "\n";
  return 1;
}

// The files a test file names (its rules, its alarms) and the JUnit report,
// checked before any test file runs: the report, written at the end, must
// destroy none of them. False with the message; files that cannot be read
// are reported by their run.
bool junitDestroysNoInput(const std::vector<std::string>& files, const std::string& junit,
                          std::string& error) {
  for (const std::string& file : files) {
    RuleTestFile test;
    std::string problem;
    if (!readTestFile(file, test, problem)) continue;
    std::vector<CommandFile> named = {{"", test.rulesFile, "the rule file", false},
                                      {"--junit", junit, "the JUnit report", true}};
    for (const TestInput& input : test.inputs) named.push_back({"", input.file, "the alarm file", false});
    if (!checkDistinctFiles(named, problem)) {
      error = vt::printableText(file) + ": " + problem;
      return false;
    }
  }
  return true;
}

// "'a*', 'b'": the patterns as a message names them.
std::string patternsText(const std::vector<std::string>& patterns) {
  std::string text;
  for (const std::string& pattern : patterns)
    text += (text.empty() ? "'" : ", '") + vt::printableText(pattern) + "'";
  return text;
}

// With --run, before anything is replayed: some case of the files must
// match, or a mistyped pattern would pass in silence. False with the
// message; files that cannot be read are reported by their run.
bool someCaseMatches(const std::vector<std::string>& files, const std::vector<std::string>& patterns,
                     std::string& error) {
  std::string unreadable;
  for (const std::string& file : files) {
    RuleTestFile test;
    std::string problem;
    if (!readTestFile(file, test, problem)) {
      unreadable += vt::printableText(problem) + "\n";
      continue;
    }
    for (const TestCase& testCase : test.cases) {
      if (selected(testCase.name, patterns)) return true;
    }
  }
  error = unreadable + "fmcorr test: --run " + patternsText(patterns) + ": no case of " +
          (files.size() == 1 ? "the test file" : "the " + std::to_string(files.size()) + " test files") +
          " has a name that matches (a glob over the whole name: * any text, ? one character)";
  return false;
}

}  // namespace

int runRuleTests(const std::vector<std::string>& files, const std::string& configDir,
                 const std::string& fmcorrPath, const RuleTestChoice& choice) {
  if (files.empty()) {
    std::cerr << "fmcorr test: no test file\n";
    return 2;
  }
  std::vector<CommandFile> named;
  for (const std::string& file : files) named.push_back({"", file, "the test file", false});
  std::string error;
  if (!choice.junit.empty()) {
    // Standard output carries the verdicts.
    if (namesStandardOutput(choice.junit)) {
      std::cerr << "fmcorr test: --junit " << vt::printableText(choice.junit)
                << ": standard output carries the verdicts; name a file\n";
      return 2;
    }
    if (!checkWritableFile("the JUnit report", choice.junit, error)) {
      std::cerr << "fmcorr test: " << vt::printableText(error) << "\n";
      return 2;
    }
    named.push_back({"--junit", choice.junit, "the JUnit report", true});
  }
  if (!checkDistinctFiles(named, error)) {
    std::cerr << "fmcorr test: " << error << "\n";
    return 2;
  }
  if (!choice.junit.empty() && !junitDestroysNoInput(files, choice.junit, error)) {
    std::cerr << "fmcorr test: " << error << "\n";
    return 2;
  }
  if (!choice.run.empty() && !someCaseMatches(files, choice.run, error)) {
    std::cerr << error << "\n";
    return 2;
  }
  JunitReport junit;
  int status = 0;
  for (const std::string& file : files) {
    status = std::max(
        status, runTestFile(file, configDir, fmcorrPath, choice, choice.junit.empty() ? nullptr : &junit));
  }
  if (!choice.junit.empty() && !junit.write(choice.junit, error)) {
    std::cerr << "fmcorr test: " << vt::printableText(error) << "\n";
    return std::max(status, 1);
  }
  return status;
}

}  // namespace fmcorr
