// The rule file loader: reads the file, walks its <rule> elements, keeps
// the first of two rules with one ID and collects every problem by line.
#include "host/RuleFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "RuleElementChecker.h"
#include "XmlSourceLines.h"
#include "host/FileText.h"
#include "host/RuleParser.h"

namespace Korvufm {

namespace {

// Loads a rule file into rules plus a list of problems. Failing to read the file, malformed XML or
// a wrong root element ends the load with that single problem. After that each child is judged on
// its own, so one bad rule does not keep the others from loading. RuleElementChecker judges a
// rule's content, while the loop here handles stray content and repeated IDs.
bool isBlank(const char* text) {
  for (; *text; ++text)
    if (!std::strchr(" \t\r\n", *text)) return false;
  return true;
}

}  // namespace

std::string RuleFileProblem::toString() const {
  std::ostringstream out;
  out << file;
  if (line > 0) out << ':' << line;
  out << ": ";
  if (ruleId != 0) out << "rule " << ruleId << ": ";
  if (!where.empty()) out << where << ": ";
  out << message;
  return out.str();
}

int RuleFileResult::lineOf(long ruleId) const {
  const auto found = ruleLines.find(ruleId);
  // 0 when no loaded rule has this ID.
  return found == ruleLines.end() ? 0 : found->second;
}

RuleFileResult loadRuleFile(const std::string& path) {
  RuleFileResult result;
  auto report = [&](int line, const std::string& message) {
    result.problems.push_back({path, line, 0, "", message});
  };

  std::string text, why;
  if (!readWholeFile(path, text, &why)) {
    report(0, "cannot read the file: " + why);
    return result;
  }
  // Parsed in place, so that names and values keep their file positions.
  std::vector<char> buffer(text.begin(), text.end());
  const XmlSourceLines lines(text, buffer.data());
  pugi::xml_document doc;
  // The parser writes into the buffer and the document points into it, so the buffer must outlive
  // the document. The untouched copy in text serves the line lookup and the NUL check.
  const pugi::xml_parse_result parsed = doc.load_buffer_inplace(buffer.data(), buffer.size());
  if (!parsed) {
    report(lines.lineOfOffset(parsed.offset), std::string("not well-formed XML: ") + parsed.description());
    return result;
  }
  const pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "correlation-rules") != 0) {
    report(lines.lineOf(root),
           std::string("the root element is <") + root.name() + ">, expected <correlation-rules>");
    return result;
  }
  for (const pugi::xml_attribute& attr : root.attributes())
    report(lines.lineOf(attr, root), std::string("unknown attribute '") + attr.name() + "'");

  RuleRestrict_t restrict;
  CRuleParser::Instance()->LoadFormRestriction(restrict);  // keeps the defaults when it fails
  const XmlNulTexts nulTexts(text, doc);
  // The checker keeps references to path, lines and nulTexts, which must therefore outlive it.
  const RuleElementChecker checker(path, lines, nulTexts, restrict);
  std::map<long, int> firstLineOfId;
  for (const pugi::xml_node& child : root.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      // A value is cut at a NUL, so text that looks blank may hold more; the second test catches
      // that.
      if (!isBlank(child.value()) || nulTexts.has(child)) report(lines.lineOf(child), "unexpected text");
      continue;
    }
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), "rule") != 0) {
      report(lines.lineOf(child), std::string("unknown element <") + child.name() + ">");
      continue;
    }
    CorrelateRule_t rule;
    // The ID is filled in even when the check fails, so a faulty rule still takes part in the
    // duplicate test below.
    bool loadable = checker.check(child, rule, result.problems);
    const long id = rule.ruleId.getRuleID();
    // 0 means the ID could not be read; such rules are not compared with each other.
    if (id != 0) {
      const auto first = firstLineOfId.emplace(id, lines.lineOf(child));
      if (!first.second) {
        result.problems.push_back({path, lines.lineOf(child.attribute("id"), child), id, "",
                                   "rule ID " + std::to_string(id) + " is used twice (first on line " +
                                       std::to_string(first.first->second) + ")"});
        loadable = false;
      }
    }
    if (loadable) {
      result.ruleLines.emplace(id, lines.lineOf(child));
      result.rules.push_back(std::move(rule));
    }
  }
  // Problems on one line stay in the order they were found.
  std::stable_sort(result.problems.begin(), result.problems.end(),
                   [](const RuleFileProblem& a, const RuleFileProblem& b) { return a.line < b.line; });
  return result;
}

}  // namespace Korvufm
