// Writes the archived test site (two pages with players, a playlist, music behind a redirect, a
// gzip-encoded animation, revisits) as a web archive, for tests that replay it in other browsers.
//
//   make_test_archive OUT.wacz|OUT.warc.gz|OUT.warc [--base URL] [--whole-gzip]
//
// --base names where the site was captured (default http://klavox.example/site/); --whole-gzip
// makes a .warc.gz one gzip member for the whole file instead of one a record.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/archive_writer.h"

int main(int argc, char** argv) {
    std::string out, base = "http://klavox.example/site/";
    bool whole = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--base" && i + 1 < argc) {
            base = argv[++i];
        } else if (arg == "--whole-gzip") {
            whole = true;
        } else if (arg.rfind("-", 0) != 0 && out.empty()) {
            out = arg;
        } else {
            std::fprintf(stderr,
                         "Usage: make_test_archive OUT.wacz|OUT.warc.gz|OUT.warc [--base URL] "
                         "[--whole-gzip]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "make_test_archive: no output file given\n");
        return 2;
    }
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string error;
    if (!klxtest::WriteTestSiteArchive(out, base, whole, &error)) {
        std::fprintf(stderr, "make_test_archive: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
