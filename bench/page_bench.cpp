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
#include "browser/page_images.h"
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

// Pages of the parser's costly paths, each as large as a page may be.
void BM_HostilePage(benchmark::State& state) {
    const auto kind = static_cast<testing_support::HostilePage>(state.range(0));
    Parse(state, testing_support::HostilePageOf(kind, browser::kMaxHtmlBytes));
}
BENCHMARK(BM_HostilePage)
    ->DenseRange(0, testing_support::kHostilePages - 1)
    ->Unit(benchmark::kMillisecond);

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

// A page of 64 images of one 4096 x 4096 GIF (12 KB): the page's budget lets the first be decoded,
// the others show as broken images.
void BM_PageOfLargestGifs(benchmark::State& state) {
    std::string html;
    for (int i = 0; i < 64; ++i)
        html += "<img src=large.gif>";
    const browser::PageDocument doc = browser::ParsePage(html);
    const std::vector<uint8_t> gif =
        testing_support::OneColourGif(4096, 4096, {GifFrame{4096, 4096}});
    browser::ImageSource source;
    source.resolve = [](const std::string& src) { return src; };
    source.fetch = [&](const std::string&) { return browser::ImageFile{true, gif, {}}; };
    size_t shown = 0;
    for (auto _ : state)
        shown = browser::LoadPageImages(doc, 0, browser::ImageBudget{}, source).items.size();
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_PageOfLargestGifs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
