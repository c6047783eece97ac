// Where fmcorr finds the FM server's configuration directory, the way an
// installed program does, and whether the files the engines read there can be
// read.
#pragma once

#include <string>
#include <vector>

namespace fmcorr {

struct ConfigLocation {
  std::string dir;     // absolute, without a trailing "/"
  std::string origin;  // where it came from: "--config", "FMC_CONFIG", ...
};

// The directory: `fromOption` (--config) when given, else $FMC_CONFIG, else
// the installed configuration directory (beside the program, then the one of
// the configured prefix), else the source tree's examples/config when the
// build has that fallback (FMC_SOURCE_CONFIG_FALLBACK; a package has not). A
// directory named by --config or FMC_CONFIG must exist; of the two built in,
// the first that exists is taken. True when the directory holds vt_conf.ini
// and fm_settings.ini and every one of the three files there can be read
// (alarm_lconf.xml may be absent: the engines then have no string extension
// field). Otherwise false, with one line per problem, each naming its file.
bool locateConfig(const std::string& fromOption, ConfigLocation& location,
                  std::vector<std::string>& problems);

}  // namespace fmcorr
