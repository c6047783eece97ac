// The engine's configuration file (vt_conf.ini): one section per type word
// of rule text, naming the fact class it stands for and the fields rule text
// may use.
//
//   [type CCorrelateObject]
//   class = CCorrelateObjectVt
//   fields = AlmId, GroupID, NEFDN, Tag
//
// Without a `fields` line every field of the class may be named.
#pragma once

#include <map>
#include <set>
#include <string>

#include "vtengine/VtError.h"

namespace vt {

struct TypeBinding {
  std::string typeWord;
  std::string className;
  bool allFields = true;
  std::set<std::string> fields;
};

struct Config {
  std::string path;                          // the file read; empty while the engine has none
  std::map<std::string, TypeBinding> types;  // by type word
};

// False with `error` (file, line, reason) when the file is missing or bad.
bool loadConfig(const std::string& path, Config& config, Error& error);

}  // namespace vt
