// The FM server's settings (fm_settings.ini), the correlation maintenance
// switch and the service flag.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace Korvufm {

// Settings read from <config dir>/fm_settings.ini on first use:
//   [correlation] engine_count (1..5), engine_class_type (0 or 1),
//                 record_limit (rows of the correlation-ID table, >= 1)
//   [database]    url: sqlite:PATH or postgresql://user@host/db ($FMC_DB_URL
//                 wins over the file); a relative PATH, the default
//                 sqlite:fmcorr.db's too, is taken under the settings file's
//                 directory (one from $FMC_DB_URL or setDbUrl is not); the
//                 password comes from $FMC_DB_PASSWORD and is refused in the file
//   [trace]       level (>= 0), file (empty: stderr)
// Other sections belong to other services and are skipped. A bad value is
// reported with file and line and leaves the default in place.
class CKorvuSettingOP {
 public:
  static CKorvuSettingOP* instance();

  long getCorEngineNum();
  long getCorEngineClassType();
  // kSuccess with the limit, or kFailed when none is configured (limit untouched).
  long getCurAlmMaxRecordNum(long& limit);
  std::string getDbUrl();
  int getTraceLevel();
  std::string getTraceFile();

  // Back to the defaults, then the file's values. kSuccess, or kFailed when the
  // file cannot be read or holds a bad line (see lastError).
  long load(const std::string& file);
  // The problems of the last load, one "file:line: problem" per line; empty
  // when it went well or before any load. Valid until the next load.
  const std::string& lastError() const;

  // Steering for tests and the host program; each first loads the file if
  // that has not happened yet, so a later use does not overwrite the value.
  void setCorEngineNum(long num);
  void setCorEngineClassType(long type);
  void setCurAlmMaxRecordNum(long limit);
  void clearRecordLimit();
  void setDbUrl(std::string url);
  void setTraceLevel(int level);
  void setTraceFile(std::string file);
  // Defaults again, and the file is read anew on the next use.
  void resetForTests();

  struct Values {
    long engineCount = 1;
    long engineClassType = 1;
    bool hasRecordLimit = false;
    long recordLimit = 0;
    std::string dbUrl = "sqlite:fmcorr.db";
    int traceLevel = 3;
    std::string traceFile;  // empty: stderr
  };

 private:
  CKorvuSettingOP() = default;
  static Values defaultsFor(const std::string& dir);
  void ensureLoadedLocked();
  long loadLocked(const std::string& file);
  bool applyEnvironmentDbUrl();

  mutable std::mutex m_mutex;  // guards every member below
  bool m_bLoaded = false;
  Values m_values;
  std::string m_strLastError;
};

// The FM server's maintenance switch of the correlation engines (on by default).
class CCorrelateMaintain {
 public:
  static CCorrelateMaintain* Instance();
  bool GetEngineSwitchTag() const { return m_bEngineSwitch.load(std::memory_order_acquire); }
  void setEngineSwitchTag(bool on) { m_bEngineSwitch.store(on, std::memory_order_release); }

 private:
  CCorrelateMaintain() = default;
  std::atomic<bool> m_bEngineSwitch{true};
};

// The FM service's run state: 0 running, 1 stopping.
class CFMServiceFlag {
 public:
  static constexpr int SERVICE_STOPPING = 1;

  static CFMServiceFlag* instance();
  int getServiceStatus() const { return m_iStatus.load(std::memory_order_acquire); }
  void setServiceStatus(int status) { m_iStatus.store(status, std::memory_order_release); }

 private:
  CFMServiceFlag() = default;
  std::atomic<int> m_iStatus{0};
};

}  // namespace Korvufm
