#include "platform/host/on_demand_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace host {

namespace {

// `what` says what is missing, `why` is the dynamic loader's own word for it.
[[noreturn]] void Missing(const char* neededFor, const std::string& what, const char* why) {
    std::fflush(nullptr);
    std::fprintf(stderr, "%s: %s needs %s: %s\n", program_invocation_short_name, neededFor,
                 what.c_str(), why ? why : "unknown error");
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

void* OnDemandLibrary::Function(const char* name) {
    std::call_once(opened_, [this] {
        // Bound at once, so that a broken library shows here, not in the middle of a call.
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            Missing(neededFor_, std::string(soname_) + ", which cannot be loaded", ::dlerror());
    });
    ::dlerror();
    void* function = ::dlsym(handle_, name);
    if (!function)
        Missing(neededFor_, std::string(name) + " of " + soname_, ::dlerror());
    return function;
}

}  // namespace host
