// The configuration directory: given, from the environment, installed, or (in
// a build that is not for a package) the source tree's; and the files in it
// that the engines cannot start without.
#include "common/ConfigLocation.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fmcorr {

namespace fs = std::filesystem;

namespace {

struct ConfigFile {
  const char* name;
  bool required;
};

// vt_conf.ini binds the type words of rule text (without it every rule
// fails); fm_settings.ini holds the engine count, record limit and database.
// Without alarm_lconf.xml the engines start with no string extension field.
const ConfigFile kFiles[] = {
    {"vt_conf.ini", true},
    {"fm_settings.ini", true},
    {"alarm_lconf.xml", false},
};

std::string absoluteDir(const std::string& dir) {
  std::error_code ignored;
  fs::path path = fs::absolute(dir, ignored).lexically_normal();
  if (path.filename().empty() && path.has_parent_path() && path != path.root_path())
    path = path.parent_path();
  return path.string();
}

bool isDirectory(const std::string& dir) {
  std::error_code ignored;
  return fs::is_directory(dir, ignored);
}

// The installed configuration as seen from the running program, wherever the
// install was put; empty when the program cannot be found.
std::string besideProgram() {
  std::error_code failed;
  const fs::path program = fs::read_symlink("/proc/self/exe", failed);
  if (failed) return "";
  return (program.parent_path() / FMC_CONFIG_DIR_FROM_BINDIR).lexically_normal().string();
}

// Empty when the file reads; otherwise why not. A directory opens but does
// not read, so one byte is read.
std::string unreadable(const std::string& path, bool& missing) {
  std::error_code ignored;
  missing = !fs::exists(path, ignored);
  if (missing) return "missing";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return std::string("cannot be read: ") + std::strerror(errno);
  std::fgetc(file);
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  return failed ? std::string("cannot be read: ") + std::strerror(readErrno) : "";
}

}  // namespace

bool locateConfig(const std::string& fromOption, ConfigLocation& location,
                  std::vector<std::string>& problems) {
  const char* fromEnv = std::getenv("FMC_CONFIG");
  if (!fromOption.empty() || (fromEnv && *fromEnv)) {
    const bool option = !fromOption.empty();
    location = {absoluteDir(option ? fromOption : fromEnv), option ? "--config" : "FMC_CONFIG"};
    if (!isDirectory(location.dir)) {
      problems.push_back(location.dir + ": no such directory (the configuration directory, from " +
                         location.origin + ")");
      return false;
    }
  } else if (const std::string installed = besideProgram(); !installed.empty() && isDirectory(installed)) {
    location = {installed, "the installed configuration directory"};
  } else if (isDirectory(FMC_INSTALLED_CONFIG_DIR)) {
    location = {FMC_INSTALLED_CONFIG_DIR, "the installed configuration directory"};
#ifdef FMC_SOURCE_CONFIG_DIR
  } else if (isDirectory(FMC_SOURCE_CONFIG_DIR)) {
    location = {FMC_SOURCE_CONFIG_DIR, "the source tree"};
#endif
  } else {
#ifdef FMC_SOURCE_CONFIG_DIR
    const char* const absent = "neither " FMC_INSTALLED_CONFIG_DIR " nor " FMC_SOURCE_CONFIG_DIR " exists";
#else
    const char* const absent = FMC_INSTALLED_CONFIG_DIR " does not exist";
#endif
    problems.push_back(std::string("no configuration directory: give --config DIR or set FMC_CONFIG (") +
                       absent + ")");
    return false;
  }

  const std::size_t before = problems.size();
  for (const ConfigFile& file : kFiles) {
    const std::string path = location.dir + "/" + file.name;
    bool missing = false;
    const std::string problem = unreadable(path, missing);
    if (!problem.empty() && (file.required || !missing)) problems.push_back(path + ": " + problem);
  }
  if (problems.size() == before) return true;
  problems.push_back("the configuration directory " + location.dir + " (from " + location.origin +
                     ") cannot be used");
  return false;
}

}  // namespace fmcorr
