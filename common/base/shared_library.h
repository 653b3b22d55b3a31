#pragma once

#include <string>

#include "base/result.h"

namespace base {

// A shared object opened at run time, so that a library and its dependencies
// cost nothing in runs that never call it. It stays loaded until the process ends.
class SharedLibrary {
 public:
  // Opens the library by its soname (e.g. "libcurl.so.4"); fails with
  // "cannot load <soname>: <the loader's reason>".
  static Result<SharedLibrary> Open(const std::string& soname);

  // Points `function` at the library's function `name`; fails with
  // "cannot load <soname>: <the loader's reason>" when the library lacks it.
  template <class F>
  Status Bind(F*& function, const char* name) const {
    auto address = Lookup(name);
    if (!address) return address.error();
    function = reinterpret_cast<F*>(*address);
    return Ok();
  }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  Result<void*> Lookup(const char* name) const;

  void* handle_;
  std::string soname_;
};

}  // namespace base
