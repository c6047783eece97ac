// Reader of vt_conf.ini, on inih.
#include "Config.h"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace vt {

namespace {

// Reads an INI file into a Config that reaches the caller only when the whole file is good.
// loadConfig() hands the open file to inih, which calls onEntry() for each name and value;
// onEntry() fills the Config behind ParseState or leaves the reason in its problem text. A last
// pass then demands a class for each type word.
struct ParseState {
  Config* config;
  std::string problem;
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Returning 0 makes inih count the entry's line as an error, 1 accepts it. Entries of a section
// come one by one, so the binding is looked up by its word each time.
int onEntry(void* user, const char* section, const char* name, const char* value) {
  auto* state = static_cast<ParseState*>(user);
  const std::string sec = section;
  if (sec.rfind("type ", 0) != 0 || trim(sec.substr(5)).empty()) {
    state->problem = "section [" + sec + "] is not of the form [type WORD]";
    return 0;
  }
  const std::string word = trim(sec.substr(5));
  TypeBinding& binding = state->config->types[word];
  binding.typeWord = word;
  const std::string key = name;
  if (key == "class") {
    binding.className = trim(value);
  } else if (key == "fields") {
    // A fields line, even an empty one, ends the default of allowing every field. Repeated lines
    // add up, and "A, ,B" gives A and B.
    binding.allFields = false;
    std::stringstream list(value);
    std::string item;
    while (std::getline(list, item, ',')) {
      item = trim(item);
      if (!item.empty()) binding.fields.insert(item);
    }
  } else {
    state->problem = "unknown key '" + key + "' in [" + sec + "] (known: class, fields)";
    return 0;
  }
  return 1;
}

}  // namespace

bool loadConfig(const std::string& path, Config& config, Error& error) {
  error = Error{};
  error.source = path;
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) {
    error.code = kErrConfig;
    error.tag = "config-missing";
    error.message = std::string("cannot open the configuration file: ") + std::strerror(errno);
    return false;
  }
  Config parsed;
  ParseState state{&parsed, ""};
  const int result = ini_parse_file(file, onEntry, &state);
  std::fclose(file);
  if (result != 0) {
    error.code = kErrConfig;
    error.tag = "config-bad";
    // A positive result is the line number of the error; a negative one has no line, so 0 is
    // stored.
    error.line = result > 0 ? result : 0;
    error.column = result > 0 ? 1 : 0;
    error.message = state.problem.empty() ? "not an INI line" : state.problem;
    return false;
  }
  for (const auto& [word, binding] : parsed.types) {
    if (binding.className.empty()) {
      error.code = kErrConfig;
      error.tag = "config-bad";
      error.message = "[type " + word + "] names no class";
      return false;
    }
  }
  parsed.path = path;
  config = std::move(parsed);
  error = Error{};
  return true;
}

}  // namespace vt
