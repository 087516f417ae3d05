/*
 * Runs the command on the standard streams, flushing its results before a possible ending by
 * signal.
 */
#include <iostream>

#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/shared/interruption.h"

int main(int argc, char** argv) {
    const int status = RunKlavox(argc, argv, std::cout, std::cerr);
    std::cout.flush();
    EndBySignalIfStopped(status);
    return status;
}
