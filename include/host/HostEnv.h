// The FM server's environment helpers: the environment reader, the local
// static configuration directory, directory listing and text conversion.
#pragma once

#include <string>

namespace Korvufm {

// The variable's value; empty when it is not set.
std::string getEnvValue(const std::string& name);

// The local static configuration directory, always ending in "/": the
// directory given to setLocalStaticCfgPath, else $FMC_CONFIG_DIR, else
// "./config/".
void getLocalStaticCfgPath(std::string& path);
// Overrides the configuration directory for this process (a missing trailing
// "/" is added); an empty text removes the override again.
void setLocalStaticCfgPath(const std::string& dir);

// Text in the locale's code set (LC_CTYPE from the environment) as UTF-8.
// Returned unchanged when the code set already is UTF-8 or the text does not
// convert.
std::string LOC2UTF8(const std::string& local);
// The conversion behind LOC2UTF8 for a named code set ("ISO-8859-1", ...),
// with the same rule: unchanged when the text does not convert.
std::string convertToUtf8(const std::string& text, const std::string& fromCodeSet);

// Directory listing as the FM server offers it on every platform. Paths may
// be written with "\" separators; they are read as "/" here. Only UTF-8 names
// are supported: any other encoding argument is read as UTF-8.
namespace KORVU_OS {

struct KDIR;
struct dirent_t {
  char d_name[256];
};

// Null when the directory cannot be opened (errno tells why).
KDIR* opendir(const std::string& path, const char* encoding);
// 0 with *result == entry for the next entry, 0 with *result == nullptr at the
// end of the listing, an errno value on error. "." and ".." are listed too.
int readdir_r(KDIR* dir, dirent_t* entry, dirent_t** result, const char* encoding);
// 0, or -1 when dir is null or closing fails.
int closedir(KDIR* dir);

}  // namespace KORVU_OS

}  // namespace Korvufm
