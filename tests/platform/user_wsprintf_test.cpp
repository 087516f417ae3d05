/*
 * Checks wsprintf against the 16-bit rules: plain integer conversions keep 16 bits, the l prefix
 * keeps 32, and the output stops at 1024 bytes. Both tests run tables of lambdas that take only
 * the output buffer, so that calls with different variadic arguments fit one case type.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/win16/user.h"

namespace {

TEST(Wsprintf, FormatsAsThePlatformDoes) {
    struct Case {
        const char* want;
        std::function<int16_t(char*)> format;
    };
    const LONG big = 70000;
    const DWORD all = 0xFFFFFFFFu;
    // Without l, 40000 prints as 40000 - 65536 = -25536 and 70000 as 70000 - 65536 = 4464. A zero
    // gets no 0x prefix, and the sign counts toward a zero-padded width (-007). An unknown
    // conversion loses its percent sign and keeps its letter, and a lone percent at the end is
    // dropped.
    const Case cases[] = {
        {"5 -5", [](char* o) { return wsprintf(o, "%d %i", 5, -5); }},
        {"-25536 4464", [](char* o) { return wsprintf(o, "%d %u", 40000, 70000); }},
        {"70000 4294967295 -1",
         [&](char* o) { return wsprintf(o, "%ld %lu %ld", big, all, LONG{-1}); }},
        {"ff ABCD 0xff 0X1F 0",
         [](char* o) { return wsprintf(o, "%x %X %#x %#X %#x", 255, 0xABCD, 255, 31, 0); }},
        {"12345678", [](char* o) { return wsprintf(o, "%lx", DWORD{0x12345678}); }},
        {"0007|7   |   7|-007",
         [](char* o) { return wsprintf(o, "%04d|%-4d|%4d|%04d", 7, 7, 7, -7); }},
        {"005|  005", [](char* o) { return wsprintf(o, "%.3d|%5.3d", 5, 5); }},
        {"   ab|ab   |ab",
         [](char* o) { return wsprintf(o, "%5s|%-5s|%.2s", "ab", "ab", "abcdef"); }},
        {"A%q", [](char* o) { return wsprintf(o, "%c%%%q", 'A'); }},
        {"(null)", [](char* o) { return wsprintf(o, "%s", static_cast<const char*>(nullptr)); }},
        {"open sound1 type waveaudio alias wave",
         [](char* o) { return wsprintf(o, "open %s type waveaudio alias wave", "sound1"); }},
        {"play music from 300", [](char* o) { return wsprintf(o, "play music from %d", 300); }},
        {"end", [](char* o) { return wsprintf(o, "end%"); }},
    };
    for (const Case& c : cases) {
        char out[64];
        // The filler makes a result without its own NUL compare unequal.
        std::memset(out, 'x', sizeof out);
        const int16_t n = c.format(out);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(n, static_cast<int16_t>(std::strlen(c.want))) << c.want;
    }
}

TEST(Wsprintf, WritesAtMost1024BytesWithTheNul) {
    const std::string longText(3000, 'a');
    struct Case {
        const char* name;
        std::function<int16_t(char*)> format;
    };
    // The limit must hold whichever part overruns it: an argument, the padding or the format
    // itself.
    const Case cases[] = {
        {"a long string", [&](char* o) { return wsprintf(o, "<%s>", longText.c_str()); }},
        {"a huge width", [](char* o) { return wsprintf(o, "%99999999d", 1); }},
        {"a long format", [&](char* o) { return wsprintf(o, longText.c_str()); }},
    };
    for (const Case& c : cases) {
        // The buffer is longer than the limit, so an overrun lands in it and shows: 1023
        // characters, the NUL at index 1023, and index 1024 still x.
        std::string buffer(1100, 'x');
        const int16_t n = c.format(buffer.data());
        EXPECT_EQ(n, 1023) << c.name;
        EXPECT_EQ(buffer[1023], '\0') << c.name;
        EXPECT_EQ(buffer[1024], 'x') << c.name << ": nothing past the limit";
    }
    EXPECT_EQ(wsprintf(nullptr, "%d", 1), 0);
}

}  // namespace
