#include <iostream>

#include "tools/klavox/klavox_cli.h"

int main(int argc, char** argv) {
    return RunKlavox(argc, argv, std::cout, std::cerr);
}
