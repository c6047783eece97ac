// The FM server's holder of the product's alarm library: it opens the library
// from a path (or holds none, or an object given directly) and hands out the
// object the library's factory made.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "host/ProductAlarmProcess.h"
#include "host/Trace.h"

namespace Korvufm {

template <class T>
class ProductLibManager {
 public:
  // The environment setting that names the library for loadConfigured().
  static constexpr const char* kPathSetting = "FMC_PRODUCT_LIB";

  ProductLibManager() = default;
  ~ProductLibManager() { unload(); }

  // Opens the library at `path` and asks its factory for the object. An empty
  // path leaves the manager without one and succeeds. False (and nothing held)
  // when the library cannot be opened, has no factory or the factory gives none.
  bool load(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    unloadLocked();
    if (path.empty()) return true;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      FM_TRACE(5, 16, "ProductLibManager::load: open %s fail: %s.", path.c_str(), why ? why : "");
      return false;
    }
    auto factory = reinterpret_cast<T* (*)()>(::dlsym(handle, FM_PRODUCT_FACTORY_NAME));
    T* object = factory ? factory() : nullptr;
    if (object == nullptr) {
      FM_TRACE(5, 16, "ProductLibManager::load: %s gives no product object.", path.c_str());
      ::dlclose(handle);
      return false;
    }
    handle_ = handle;
    object_ = object;
    path_ = path;
    return true;
  }

  // Loads the library that the environment setting names, or none when unset.
  bool loadConfigured() {
    const char* path = std::getenv(kPathSetting);
    return load(path ? path : "");
  }

  // Holds an object given directly (not owned; the library, if any, is closed).
  void set(T* object) {
    std::lock_guard<std::mutex> guard(mutex_);
    unloadLocked();
    object_ = object;
  }

  // The object held, or null.
  T* getProductLib() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return object_;
  }

  // A further symbol of the loaded library (for the host program and tests), or null.
  void* symbol(const char* name) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return handle_ ? ::dlsym(handle_, name) : nullptr;
  }

  std::string loadedPath() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return path_;
  }

  void unload() {
    std::lock_guard<std::mutex> guard(mutex_);
    unloadLocked();
  }

  ProductLibManager(const ProductLibManager&) = delete;
  ProductLibManager& operator=(const ProductLibManager&) = delete;

 private:
  void unloadLocked() {
    object_ = nullptr;
    path_.clear();
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = nullptr;
  }

  mutable std::mutex mutex_;  // guards every member below
  void* handle_ = nullptr;
  T* object_ = nullptr;
  std::string path_;
};

// The FM server's manager; null until the host program (or a test) sets it.
extern ProductLibManager<ProductAlarmProcess>* g_productLibManager;

}  // namespace Korvufm
