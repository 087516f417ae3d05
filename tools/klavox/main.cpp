#include <iostream>

#include "tools/klavox/interruption.h"
#include "tools/klavox/klavox_cli.h"

int main(int argc, char** argv) {
    const int status = RunKlavox(argc, argv, std::cout, std::cerr);
    std::cout.flush();
    EndBySignalIfStopped(status);
    return status;
}
