// What hostile pages and images cost the browser's readers, within their limits: pages of one
// EMBED with thousands of attributes and pages that use the HTML parser's costly paths to the
// 2 MiB a page may have, GIFs whose frames are far larger than their screen, and progressive
// JPEGs that repeat a scan. Each is a small file made
// in code (tests/support/hostile_files.h); "work" is the decoder's count of its work
// (browser/image_decode.h).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "browser/html_page.h"
#include "browser/image_decode.h"
#include "tests/support/hostile_files.h"

namespace {

using testing_support::GifFrame;

void Parse(benchmark::State& state, const std::string& page) {
    for (auto _ : state)
        benchmark::DoNotOptimize(browser::ParsePage(page));
    state.counters["page_kb"] = static_cast<double>(page.size()) / 1024;
}

void BM_PageWithAttributes(benchmark::State& state) {
    Parse(state, testing_support::PageWithAttributes(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_PageWithAttributes)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// `unit(i)` repeated until the page holds the 2 MiB a page may have.
template <typename Unit>
std::string Fill(const std::string& head, Unit unit) {
    std::string page = head;
    for (int i = 0; page.size() < browser::kMaxHtmlBytes; ++i)
        page += unit(i);
    page.resize(browser::kMaxHtmlBytes);
    return page;
}

std::string Names(int n, const std::string& prefix) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += " " + prefix + std::to_string(i);
    return s;
}

// Pages of the parser's costly paths, each as large as a page may be.
void BM_HostilePage(benchmark::State& state) {
    const std::string a256 = Names(256, "a");
    std::string page;
    switch (state.range(0)) {
        case 0:  // tags of 256 attributes each
            page = Fill("", [&](int) { return "<span" + a256 + ">x</span>"; });
            break;
        case 1:  // <body> tags merging new attributes into the one body
            page = Fill("", [&](int i) {
                return "<body" + Names(256, "b" + std::to_string(i) + "_") + ">";
            });
            break;
        case 2:  // formatting elements, each unlike the others, reopened in every paragraph
            page = Fill("", [&](int i) { return "<p><b t" + std::to_string(i) + a256 + ">x"; });
            break;
        case 3:  // nested formatting elements with text after them
            page = Fill(std::string(4000 * 3, ' '), [](int) { return std::string("text text "); });
            for (int i = 0; i < 4000; ++i)
                page.replace(static_cast<size_t>(i) * 3, 3, "<b>");
            break;
        case 4:  // thousands of nested divisions, a formatting element, then text
            page =
                Fill(std::string(8000 * 5 + 3, ' '), [](int) { return std::string("text text "); });
            for (int i = 0; i < 8000; ++i)
                page.replace(static_cast<size_t>(i) * 5, 5, "<div>");
            page.replace(8000 * 5, 3, "<b>");
            break;
        case 5:  // a link of long attributes copied into every paragraph
            page = Fill("<p><a href=\"" + std::string(4000, 'h') + "\"" + Names(20, "x") + ">x",
                        [](int) { return std::string("<p>x"); });
            break;
        case 6:  // text straight inside a table, which the parser moves out in front of it
            page = Fill("<table>", [](int) { return std::string("text text "); });
            break;
        case 7:  // tables nested in cells, a link, then text
            page = Fill("", [](int i) {
                return i < 500 ? std::string("<table><tr><td><a href=x>") : std::string("text ");
            });
            break;
    }
    Parse(state, page);
}
BENCHMARK(BM_HostilePage)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void Decode(benchmark::State& state, const std::vector<uint8_t>& file) {
    int64_t work = 0;
    for (auto _ : state) {
        browser::DecodedImage image;
        browser::DecodeImage(file, RGB(0, 0, 0), &image);
        work = image.work;
        benchmark::DoNotOptimize(image.rgb.data());
    }
    state.counters["work"] = static_cast<double>(work);
    state.counters["file_kb"] = static_cast<double>(file.size()) / 1024;
}

// One frame filling a screen of the largest size.
void BM_GifLargest(benchmark::State& state) {
    Decode(state, testing_support::OneColourGif(4096, 4096, {GifFrame{4096, 4096}}));
}
BENCHMARK(BM_GifLargest)->Unit(benchmark::kMillisecond);

// Ten frames of the largest size: only the first is shown, so only it is decoded.
void BM_GifTenLargestFrames(benchmark::State& state) {
    Decode(state, testing_support::OneColourGif(4096, 4096,
                                                std::vector<GifFrame>(10, GifFrame{4096, 4096})));
}
BENCHMARK(BM_GifTenLargestFrames)->Unit(benchmark::kMillisecond);

// A 16x16 screen holding one 46340x46340 frame, in rows or interlaced.
void BM_GifHugeFrameOnATinyScreen(benchmark::State& state) {
    GifFrame f{46340, 46340};
    f.interlaced = state.range(0) != 0;
    Decode(state, testing_support::OneColourGif(16, 16, {f}));
}
BENCHMARK(BM_GifHugeFrameOnATinyScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A progressive JPEG whose last scan is repeated a thousand times.
void BM_JpegRepeatedScans(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    Decode(state, testing_support::ProgressiveJpeg(side, side, static_cast<int>(state.range(1))));
}
BENCHMARK(BM_JpegRepeatedScans)
    ->Args({1024, 0})
    ->Args({1024, 1000})
    ->Args({4096, 0})
    ->Args({4096, 1000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
