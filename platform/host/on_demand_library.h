// Shared libraries of the host machine that a program opens at the first call of one of their
// functions instead of at its start.
//
// Loading a library with everything it depends on, and binding their symbols, is paid at every
// start of a program linked against it, whether the run calls it or not: ffmpeg's libraries pull
// in about 130 others and take some 40 ms, a fifth of a whole GIF export of the demo. A program
// that needs such a library only for some of its work is therefore not linked against it; it
// defines the library's functions it calls with KLX_ON_DEMAND, each of which opens the library
// (once) and goes on to the library's own function.
#pragma once

#include <mutex>

namespace host {

class OnDemandLibrary {
public:
    // `soname` is the library's file as the dynamic loader finds it ("libavcodec.so.59");
    // `neededFor` says what needs it, for the message when it is missing ("writing a video").
    constexpr OnDemandLibrary(const char* soname, const char* neededFor)
        : soname_(soname), neededFor_(neededFor) {}
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    // The library's function `name`, opening the library on the first call. A library or a
    // function that is missing is an incomplete installation, which the program cannot get
    // round: it ends there, with a message on standard error that names the library and what
    // needs it, and exit status 1 (as it would have refused to start had it been linked).
    void* Function(const char* name);

private:
    const char* soname_;
    const char* neededFor_;
    std::once_flag opened_;
    void* handle_ = nullptr;
};

}  // namespace host

// Defines the C function `name` of `library` (an OnDemandLibrary), declared by the library's own
// header: `params` is its parameter list with names, `args` those names, both in parentheses.
// The definition must agree with the header's declaration, or the compiler refuses it.
#define KLX_ON_DEMAND(library, result, name, params, args)                                         \
    extern "C" result name params {                                                                \
        static const auto function = reinterpret_cast<decltype(&name)>((library).Function(#name)); \
        return function args;                                                                      \
    }
