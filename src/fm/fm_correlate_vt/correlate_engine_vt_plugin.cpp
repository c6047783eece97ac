// Loading the operation-correlation plug-in of an engine: the first library,
// by file name, in the plug-in directory that exports the factory supplies the
// object.
#include <ace/Guard_T.h>
#include <dlfcn.h>

#include <list>

#include "fm/correlate_engine_vt.h"
#include "host/HostEnv.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace Korvufm {

namespace {

const char* const kFactoryName = "createCorreOperationDllRef";

// $KORVU_ROOT/common/alarm/plugins/fm/productCorrelation/, with the trailing separator.
std::string pluginDirectory(const std::string& root) {
  return root + "/common/alarm/plugins/fm/productCorrelation/";
}

}  // namespace

OperationCorrelation* CCorrelateEngineVt::GetCorrDllHandle() {
  ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrDllLock);
  return m_pOperateCorrHandle;
}

int CCorrelateEngineVt::LoadCorreOperationdll() {
  const std::string root = getEnvValue("KORVU_ROOT");
  if (root.empty()) {
    FM_TRACE(5, 16, "LoadCorreOperationdll, Can't get $KORVU_ROOT");
    return ResultCode::kFailed;
  }
  const std::string dirText = pluginDirectory(root);
  KORVU_OS::KDIR* dir = KORVU_OS::opendir(dirText, "UTF-8");
  if (!dir) {
    FM_TRACE(5, 16, "LoadCorreOperationdll, Path[%s] not exist, return!", dirText.c_str());
    return ResultCode::kFailed;
  }
  std::list<std::string> candidates;
  KORVU_OS::dirent_t entry;
  KORVU_OS::dirent_t* result = nullptr;
  while (KORVU_OS::readdir_r(dir, &entry, &result, "UTF-8") == 0) {
    if (!result) {
      FM_TRACE(5, 16, "LoadCorreOperationdll, dirp is null.");
      break;
    }
    const std::string name = result->d_name;
    if (name != "." && name != "..") candidates.push_back(dirText + name);
  }
  KORVU_OS::closedir(dir);
  // By file name, not in the listing's order, which is the file system's: the
  // same directory must give the same plug-in on every server.
  candidates.sort();
  if (candidates.empty()) {
    FM_TRACE(5, 16, "LoadCorreOperationdll, no files load.");
    return ResultCode::kFailed;
  }
  m_pCorrDll = new (std::nothrow) ACE_DLL(true);
  if (!m_pCorrDll) {
    FM_TRACE(5, 16, "LoadCorreOperationdll, new ACE_DLL failed!");
    return ResultCode::kFailed;
  }

  ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_rwCorrDllLock);
  for (const std::string& candidate : candidates) {
    // dlopen on this platform refuses a mode of 0: symbols are bound at once.
    if (m_pCorrDll->open(candidate.c_str(), RTLD_NOW, true) != 0) {
      FM_TRACE(5, 16, "LoadCorreOperationdll, open file[%s] failed! Next file.", candidate.c_str());
      const char* why = m_pCorrDll->error();
      if (why && *why) FM_TRACE(5, 16, "Dll Error[%s]:%s", candidate.c_str(), LOC2UTF8(why).c_str());
      // A failed open leaves the object holding the failed name, which its next
      // open would try again: closing it clears that.
      m_pCorrDll->close();
      continue;
    }
    void* factory = m_pCorrDll->symbol(kFactoryName, 0);
    if (!factory) continue;
    m_pOperateCorrHandle = reinterpret_cast<CreateCorreOperationDllRef>(factory)();
    FM_TRACE(5, 16, "LoadCorreOperationdll, open file[%s] succeed!", candidate.c_str());
    break;
  }
  if (!m_pOperateCorrHandle) {
    FM_TRACE(5, 16, "LoadCorreOperationdll,m_pOperateCorrHandle is NULL, return!");
    return ResultCode::kFailed;
  }
  FM_TRACE(5, 16, "LoadCorreOperationdll,succeed!");
  return ResultCode::kSuccess;
}

}  // namespace Korvufm
