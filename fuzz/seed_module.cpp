// The smallest module, with a version block: a seed for the library-file reader's fuzz target.
#include "platform/win16/module_format.h"
#include "platform/win16/version_resource.h"

namespace {

constexpr win16::version_resource::VersionInfo<1> kInfo{
    {.dwFileType = VFT_DLL}, "040904E4", {{{"MIMEType", "application/x-seed"}}}, 0x0409, 0x04E4};

[[gnu::used, gnu::section(".win16_version")]] constexpr auto kBlock =
    win16::version_resource::BuildVersionBlock<kInfo>();

}  // namespace

extern "C" BOOL LibMain(HINSTANCE, WORD, WORD, const char*) {
    return 1;
}
extern "C" int16_t WEP(int16_t) {
    return 1;
}
extern "C" int SEED_ONE() {
    return 1;
}
