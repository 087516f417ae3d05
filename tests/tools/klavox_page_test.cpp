// `klavox render` on pages, through the browser and the plug-in, and `klavox plugins`. What a
// page's run logs and shows is checked by the regression cases in tests/cases.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/klavox_test_support.h"

namespace {

using klavox_test::Klavox;
using klavox_test::Outcome;
using klavox_test::TempFolder;

const std::string kIndex = std::string(KLX_SOURCE_DIR) + "/examples/pages/index.html";

TEST(KlavoxRenderPage, AMissingEmbedPageOrServerFails) {
    const TempFolder out("page-what");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"an embed the page lacks",
         {"render", kIndex, "--embed", "2", "--frames", "1", "--gif", out.path + ".gif"},
         kExitFailure,
         "the page has 1 embed, not 2"},
        {"a page that is not there",
         {"render", out.path + "/none.html", "--frames", "1", "--gif", out.path + ".gif"},
         kExitFailure,
         "No such file"},
        {"a server that is not there",
         {"render", "http://127.0.0.1:1/index.html", "--frames", "1", "--gif", out.path + ".gif"},
         kExitFailure,
         "127.0.0.1"},
    };
    for (const Case& c : cases) {
        const Outcome r = Klavox(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos)
            << c.name << ": " << r.out << r.err;
        std::remove((out.path + ".gif").c_str());
    }
}

TEST(KlavoxPlugins, ListsThePlayerFromItsVersionBlock) {
    const Outcome r = Klavox({"plugins"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_NE(r.out.find("KLAVOX Player Plugin\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Netscape Navigator KLAVOX Player Plugin file"), std::string::npos);
    EXPECT_NE(r.out.find("application/x-KLAVOX"), std::string::npos);
    EXPECT_NE(r.out.find("KLAVOX (*.nmz)"), std::string::npos);
    EXPECT_NE(r.out.find("nmz, mid, wav"), std::string::npos);
    EXPECT_EQ(Klavox({"plugins", "extra"}).status, kExitUsage);
    EXPECT_EQ(Klavox({"plugins", "--help"}).status, kExitOk);
}

}  // namespace
