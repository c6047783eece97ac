// The environment reader, the configuration directory, directory listing and
// text conversion. The directory override is guarded by its own mutex; each
// open directory by a mutex of its own.
#include "host/HostEnv.h"

#include <dirent.h>
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Korvufm {

namespace {

std::mutex g_cfgPathMutex;
std::string g_cfgPathOverride;  // empty: no override

std::string withTrailingSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

bool isUtf8Name(std::string name) {
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '-' || c == '_'; }),
             name.end());
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name == "utf8";
}

// The locale's code set, read once: setlocale changes the whole process, so
// it must not run again while other threads convert text.
const std::string& localCodeSet() {
  static const std::string codeSet = [] {
    std::setlocale(LC_CTYPE, "");
    const char* name = nl_langinfo(CODESET);
    return std::string(name ? name : "");
  }();
  return codeSet;
}

}  // namespace

std::string getEnvValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

void getLocalStaticCfgPath(std::string& path) {
  {
    std::lock_guard<std::mutex> lock(g_cfgPathMutex);
    if (!g_cfgPathOverride.empty()) {
      path = g_cfgPathOverride;
      return;
    }
  }
  const std::string fromEnv = getEnvValue("FMC_CONFIG_DIR");
  path = fromEnv.empty() ? std::string("./config/") : withTrailingSlash(fromEnv);
}

void setLocalStaticCfgPath(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_cfgPathMutex);
  g_cfgPathOverride = dir.empty() ? std::string() : withTrailingSlash(dir);
}

std::string convertToUtf8(const std::string& text, const std::string& fromCodeSet) {
  if (text.empty() || isUtf8Name(fromCodeSet)) return text;
  iconv_t cd = iconv_open("UTF-8", fromCodeSet.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;

  std::string out(text.size() + 16, '\0');    // grows when the text widens
  char* in = const_cast<char*>(text.data());  // iconv's signature; the input is not written
  size_t inLeft = text.size();
  size_t written = 0;
  bool ok = true;
  for (;;) {
    char* outPtr = &out[written];
    size_t outLeft = out.size() - written;
    // A null input at the end flushes the shift state of stateful code sets.
    const size_t rc = inLeft > 0 ? iconv(cd, &in, &inLeft, &outPtr, &outLeft)
                                 : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    ok = false;  // EILSEQ or EINVAL: the text is not in that code set
    break;
  }
  iconv_close(cd);
  if (!ok) return text;
  out.resize(written);
  return out;
}

std::string LOC2UTF8(const std::string& local) { return convertToUtf8(local, localCodeSet()); }

namespace KORVU_OS {

struct KDIR {
  DIR* stream = nullptr;
  std::mutex mutex;  // readdir on one stream is not safe from two threads
};

KDIR* opendir(const std::string& path, const char* /*encoding: UTF-8 only*/) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  DIR* stream = ::opendir(native.c_str());
  if (!stream) return nullptr;
  KDIR* dir = new KDIR;
  dir->stream = stream;
  return dir;
}

int readdir_r(KDIR* dir, dirent_t* entry, dirent_t** result, const char* /*encoding*/) {
  if (!dir || !entry || !result) return EINVAL;
  std::lock_guard<std::mutex> lock(dir->mutex);
  errno = 0;
  const struct dirent* next = ::readdir(dir->stream);
  if (!next) {
    *result = nullptr;
    return errno;  // 0 at the end of the listing
  }
  const size_t length = std::min(std::strlen(next->d_name), sizeof(entry->d_name) - 1);
  std::memcpy(entry->d_name, next->d_name, length);
  entry->d_name[length] = '\0';
  *result = entry;
  return 0;
}

int closedir(KDIR* dir) {
  if (!dir) return -1;
  const int rc = ::closedir(dir->stream);
  delete dir;
  return rc == 0 ? 0 : -1;
}

}  // namespace KORVU_OS

}  // namespace Korvufm
