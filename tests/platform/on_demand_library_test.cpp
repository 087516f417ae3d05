/*
 * Checks that a library is opened by the first call of one of its functions, and that a missing
 * library or function ends the process with code 1 and a message saying who needed what.
 * KLX_ON_DEMAND ties each function to a library object, after which the tests call it like any C
 * function. The first test needs a process in which nothing has called into the test library yet.
 */
#include "platform/host/on_demand_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/platform/on_demand_test_library.h"

namespace {

host::OnDemandLibrary testLibrary(KLX_ON_DEMAND_TEST_LIBRARY, "the test");
host::OnDemandLibrary absentLibrary("libklx_absent.so.1", "the absent part");

}  // namespace

KLX_ON_DEMAND(testLibrary, int, klx_on_demand_sum, (int a, int b), (a, b))
KLX_ON_DEMAND(testLibrary, int, klx_on_demand_missing, (int a), (a))

// Declared here only: the absent library's one function.
extern "C" int klx_absent_function(void);
KLX_ON_DEMAND(absentLibrary, int, klx_absent_function, (void), ())

namespace {

bool Loaded(const char* path) {
    // RTLD_NOLOAD never loads anything; it yields a handle only if the library is already in. That
    // handle counts as a reference and has to be closed.
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

TEST(OnDemandLibrary, OpensTheLibraryAtTheFirstCallOnly) {
    EXPECT_FALSE(Loaded(KLX_ON_DEMAND_TEST_LIBRARY));
    EXPECT_EQ(klx_on_demand_sum(2, 3), 5);
    EXPECT_TRUE(Loaded(KLX_ON_DEMAND_TEST_LIBRARY));
    EXPECT_EQ(klx_on_demand_sum(-7, 4), -3);
}

TEST(OnDemandLibraryDeathTest, AMissingLibraryEndsTheProgramWithWhatNeedsIt) {
    // The call runs in a child process, so its exit leaves the test program running.
    EXPECT_EXIT(klx_absent_function(), testing::ExitedWithCode(1),
                "the absent part needs libklx_absent.so.1, which cannot be loaded: "
                "libklx_absent.so.1: cannot open");
}

TEST(OnDemandLibraryDeathTest, AMissingFunctionEndsTheProgramWithItsName) {
    EXPECT_EXIT(klx_on_demand_missing(1), testing::ExitedWithCode(1),
                "the test needs klx_on_demand_missing of .*libklx_on_demand_test.so: "
                ".*undefined symbol: klx_on_demand_missing");
}

}  // namespace
