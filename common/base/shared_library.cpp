#include "base/shared_library.h"

#include <dlfcn.h>

namespace base {
namespace {

Error LoadError(const std::string& soname) {
  const char* reason = dlerror();
  return Error("cannot load " + soname + ": " + (reason != nullptr ? reason : "unknown reason"));
}

}  // namespace

Result<SharedLibrary> SharedLibrary::Open(const std::string& soname) {
  // Never closed: the library's functions may be called until the process ends.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return LoadError(soname);
  return SharedLibrary(handle, soname);
}

Result<void*> SharedLibrary::Lookup(const char* name) const {
  dlerror();  // clears an earlier reason, so a null symbol is told apart from a missing one
  void* address = dlsym(handle_, name);
  if (address == nullptr) return LoadError(soname_);
  return address;
}

}  // namespace base
