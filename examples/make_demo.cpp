// Writes the demo animation: make_demo [OUTPUT.nmz] (by default examples/demo.nmz of the source
// tree).
#include <cstdio>
#include <string>

#include "examples/demo_animation.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "Usage: make_demo [OUTPUT.nmz]\n");
        return 2;
    }
    const std::string path = argc == 2 ? argv[1] : KLX_DEMO_PATH;
    std::string error;
    if (!nmzwriter::WriteFile(path, nmzwriter::Build(DemoAnimation()), &error)) {
        std::fprintf(stderr, "make_demo: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s\n", path.c_str());
    return 0;
}
