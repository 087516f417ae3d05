// Web archives at the size of a real crawl: a generated 1 GB .warc.gz of one gzip member per
// record (pages, pictures that do not compress, animations, music and sounds, each with its
// request record), opened the way the browser opens it (one pass over the records that decodes
// no body into memory), with the time it takes and the bytes its index holds; then the time to
// deliver one file from it as a page asks for it.
//
// By bytes the archive is mostly pictures that do not compress, as crawls are; the rest (pages,
// animations, music) deflates two to four times. Opening decodes every member once, in stretches
// side by side (one a processor), so an archive of nothing but text that deflates ten times or
// more opens at zlib's inflate speed over its compressed bytes, some 50 MB a second a processor.
//
// The archive is written once to KLX_BENCH_ARCHIVE (default /tmp/klavox-bench-1g.warc.gz) and
// kept for later runs; writing it takes a minute or so.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "browser/archive/archive_fetch.h"
#include "browser/archive/web_archive.h"
#include "tests/support/archive_writer.h"

namespace {

constexpr uint64_t kArchiveBytes = uint64_t{1} << 30;
constexpr int kFilesPerPage = 8;

std::string ArchivePath() {
    const char* path = std::getenv("KLX_BENCH_ARCHIVE");
    return path && *path ? path : "/tmp/klavox-bench-1g.warc.gz";
}

// Bytes that deflate cannot shrink (the pictures), from a fixed seed.
std::string Noise(uint64_t& state, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (int b = 0; b < 8; ++b)
            s[i + b] = static_cast<char>(state >> (8 * b));
    }
    return s;
}

// Text-like bytes that shrink as pages do, about four to one.
std::string Page(uint64_t page) {
    std::string html = "<html><head><title>Page " + std::to_string(page) + "</title></head><body>";
    for (int i = 0; html.size() < 24000; ++i) {
        html += "<p>Paragraph " + std::to_string(i) + " of page " + std::to_string(page) +
                ", with a <a href=\"page" + std::to_string(page * 7 + i) + ".html\">link</a>.";
        if (i % 5 == 0)
            html += "<embed src=\"show" + std::to_string(page) + ".nmz\" width=320 height=200>";
    }
    return html + "</body></html>";
}

// The archive's URLs of some of its files, to ask for.
std::vector<std::string> SampleUrls() {
    std::vector<std::string> urls;
    for (uint64_t page = 0; page < 2000; page += 97) {
        urls.push_back("http://crawl.example/site" + std::to_string(page % 50) + "/show" +
                       std::to_string(page) + ".nmz");
    }
    return urls;
}

bool WriteArchive(const std::string& path) {
    FILE* f = std::fopen((path + ".part").c_str(), "wb");
    if (!f)
        return false;
    {
        klxtest::WarcWriter w(klxtest::WarcGzip::PerRecord, f);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        w.Warcinfo(klxtest::kSiteDate);
        for (uint64_t page = 0; w.Size() < kArchiveBytes; ++page) {
            const std::string site = "http://crawl.example/site" + std::to_string(page % 50) + "/";
            const int64_t date = klxtest::kSiteDate + static_cast<int64_t>(page) * 10;
            const auto capture = [&](const std::string& name, const char* type,
                                     const std::string& body) {
                w.Request(site + name, date);
                w.Response(
                    site + name, date,
                    klxtest::HttpHead(200, {{"Content-Type", type},
                                            {"Content-Length", std::to_string(body.size())}}),
                    body, body);
            };
            w.SetLevel(6);
            const std::string html = Page(page);
            capture("page" + std::to_string(page) + ".html", "text/html", html);
            // An animation: point lists, partly repetitive.
            std::string show = Noise(state, 6000);
            for (int i = 0; i < 4; ++i)
                show += show.substr(0, 3000);
            capture("show" + std::to_string(page) + ".nmz", "application/x-klavox", show);
            capture("tune" + std::to_string(page % 300) + ".mid", "audio/midi",
                    html.substr(0, 4000) + Noise(state, 2000));
            w.SetLevel(1);  // as a crawler's writer stores what does not shrink
            for (int i = 0; i < kFilesPerPage - 3; ++i) {
                capture("picture" + std::to_string(page) + "_" + std::to_string(i) + ".jpg",
                        "image/jpeg", Noise(state, 40000 + (state % 120000)));
            }
        }
        w.Finish();
    }
    if (std::fclose(f) != 0)
        return false;
    return std::rename((path + ".part").c_str(), path.c_str()) == 0;
}

// The archive, written when it is not there yet.
bool EnsureArchive(benchmark::State& state) {
    static bool ready = false;
    if (ready)
        return true;
    const std::string path = ArchivePath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) < kArchiveBytes) {
        std::fprintf(stderr, "Writing %s (1 GB) once for the archive benchmarks...\n",
                     path.c_str());
        if (!WriteArchive(path)) {
            state.SkipWithError("the archive cannot be written");
            return false;
        }
    }
    ready = true;
    return true;
}

void OpenOneGigabyte(benchmark::State& state) {
    if (!EnsureArchive(state))
        return;
    size_t indexBytes = 0, captures = 0;
    for (auto _ : state) {
        std::string error;
        auto a = browser::archive::WebArchive::Open(ArchivePath(), &error);
        if (!a) {
            state.SkipWithError(error.c_str());
            return;
        }
        indexBytes = a->IndexBytes();
        captures = a->CaptureCount();
    }
    state.counters["index_MB"] = static_cast<double>(indexBytes) / (1 << 20);
    state.counters["captures"] = static_cast<double>(captures);
    state.counters["archive_MB/s"] =
        benchmark::Counter(static_cast<double>(kArchiveBytes) / (1 << 20),
                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(OpenOneGigabyte)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void DeliverAFile(benchmark::State& state) {
    if (!EnsureArchive(state))
        return;
    std::string error;
    static std::unique_ptr<browser::archive::WebArchive> a;
    if (!a)
        a = browser::archive::WebArchive::Open(ArchivePath(), &error);
    if (!a) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<std::string> urls = SampleUrls();
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const auto f =
            browser::archive::FetchFromArchive(*a, urls[i++ % urls.size()], klxtest::kSiteDate);
        if (!f.result.ok) {
            state.SkipWithError(f.result.error.c_str());
            return;
        }
        bytes += f.result.body.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(DeliverAFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
