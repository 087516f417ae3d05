// Writes the example site: make_pages [FOLDER] (by default examples/pages of the source tree).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "examples/site_content.h"
#include "tools/nmzwriter/nmz_writer.h"

int main(int argc, char** argv) {
    // A lone argument starting with a dash gets the usage text, so an option is not taken for a
    // folder name.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "Usage: make_pages [FOLDER]\n");
        return 2;
    }
    const std::string folder = argc == 2 ? argv[1] : KLX_PAGES_PATH;
    // A folder that already exists is accepted, so the site can be written again over itself.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make_pages: cannot make %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    for (const SiteFile& file : ExampleSite()) {
        std::string error;
        // Empty bytes mean the content could not be made, as when GIF encoding fails; error is
        // then empty too, hence the fallback text.
        if (file.bytes.empty() ||
            !nmzwriter::WriteFile(folder + "/" + file.name, file.bytes, &error)) {
            std::fprintf(stderr, "make_pages: %s: %s\n", file.name.c_str(),
                         error.empty() ? "nothing to write" : error.c_str());
            return 1;
        }
    }
    std::printf("wrote the example site in %s\n", folder.c_str());
    return 0;
}
