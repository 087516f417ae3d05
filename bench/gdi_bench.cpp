// GDI speed: polygon fills, wide lines, ellipses and full-view blits at 640x480 and 1920x1080,
// drawn the way the player draws them (a pen made and deleted per segment, a brush per shape),
// and the same shapes drawn with cairo without antialiasing, so that the run ends with our time
// over cairo's for each, the fastest of five repetitions of either. "worst" is the heaviest draw
// function a file can ask for: 16,383 random points over the view, filled, then outlined segment
// by segment with a 2-pixel pen; "covering" the same outline with a pen three times as wide as
// the view, each segment a fill of all of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/system.h"

#ifdef KLX_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

// Each registered benchmark gets a Size, builds its view and, for the drawing shapes, its Scene
// before the timed loop, and then repeats one shape's drawing through the project's GDI calls or
// through cairo. Nothing is shared between benchmarks except the scene generator, whose fixed seed
// gives both renderers identical shapes at one size. The names main registers, such as
// gdi/polygon/640x480, are the link to the results: RatioReporter stores times under them and
// PrintRatios builds the same strings again to pair the two renderers. So main must register, then
// run, then print, and a change to the name format has to be made in both places.
struct Size {
    int16_t w, h;
};
// The larger view has 6.75 times the pixels of the smaller one (2,073,600 against 307,200), which
// separates costs that grow with area from costs per call.
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}};

// The same pseudo-random shapes for both renderers.
struct Scene {
    std::vector<POINT> polygon;                  // one self-crossing polygon over the view
    std::vector<std::pair<POINT, POINT>> lines;  // wide segments
    std::vector<RECT> ellipses;                  // boxes
    std::vector<POINT> worst;                    // the largest point count a record can hold
};

// Draws every coordinate from one sequence in a fixed order, so the same size gives the same scene
// each time. Adding, removing or reordering shapes changes all those generated after them, and
// with them the comparability with earlier timings.
Scene MakeScene(Size s) {
    Scene scene;
    uint32_t seed = 2024;
    // Returns a value from 0 to n - 1; n must be positive. The unsigned seed wraps at 32 bits, and
    // the low 8 bits, the least random of such a generator, are dropped. From 2024 the first step
    // gives 87935527, shifted to 343498, so the first x is 458 in a 640-wide view and 1738 in a
    // 1920-wide one.
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int16_t>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int i = 0; i < 200; ++i)
        scene.polygon.push_back(POINT{next(s.w), next(s.h)});
    for (int i = 0; i < 200; ++i)
        scene.lines.push_back({POINT{next(s.w), next(s.h)}, POINT{next(s.w), next(s.h)}});
    for (int i = 0; i < 100; ++i) {
        const int16_t x = next(s.w), y = next(s.h);
        // The added 2 keeps each box at least 2 pixels wide and high, so cairo's scale factors
        // below never become zero. At 640 wide a box is 2 to 161 pixels wide and may run past the
        // right edge, up to x = 800.
        scene.ellipses.push_back(RECT{x, y, static_cast<int16_t>(x + next(s.w / 4) + 2),
                                      static_cast<int16_t>(y + next(s.h / 4) + 2)});
    }
    // This count still fits the int16_t that Polygon takes, and gives 16,382 segments when the
    // outline is drawn.
    for (int i = 0; i < 16383; ++i)
        scene.worst.push_back(POINT{next(s.w), next(s.h)});
    return scene;
}

// Both renderers take their pen widths from these constants, so changing one keeps the comparison
// even.
constexpr int16_t kLineWidth = 9;
constexpr int16_t kWorstPen = 2;
constexpr int16_t kEllipsePen = 3;

// ---- Ours ------------------------------------------------------------------------------------

struct GdiView {
    HDC dc = 0, other = 0;
    HBITMAP bitmap = 0, otherBitmap = 0;
    // The system is started with the view's size before any handle is made. Each bitmap must be
    // selected into its context before drawing, since a fresh memory context has no full-size
    // surface of its own; the second pair serves as the source of the blit.
    explicit GdiView(Size s) {
        win16::SystemConfig config;
        config.screenWidth = s.w;
        config.screenHeight = s.h;
        win16::SystemStart(config);
        dc = CreateCompatibleDC(0);
        other = CreateCompatibleDC(0);
        bitmap = CreateCompatibleBitmap(0, s.w, s.h);
        otherBitmap = CreateCompatibleBitmap(0, s.w, s.h);
        SelectObject(dc, bitmap);
        SelectObject(other, otherBitmap);
    }
};

void GdiPolygon(benchmark::State& state, Size s) {
    GdiView v(s);
    const Scene scene = MakeScene(s);
    for (auto _ : state) {
        HBRUSH brush = CreateSolidBrush(RGB(200, 40, 40));
        HGDIOBJ oldBrush = SelectObject(v.dc, brush);
        // With the null pen the call times the fill alone, without an outline. ALTERNATE is the
        // even-odd rule, the one the cairo version sets, and it matters because the polygon
        // crosses itself.
        HGDIOBJ oldPen = SelectObject(v.dc, GetStockObject(NULL_PEN));
        SetPolyFillMode(v.dc, ALTERNATE);
        Polygon(v.dc, scene.polygon.data(), static_cast<int16_t>(scene.polygon.size()));
        // The old objects go back first because GDI does not allow deleting a brush or pen that is
        // still selected. The stock pen is not ours to delete.
        SelectObject(v.dc, oldPen);
        SelectObject(v.dc, oldBrush);
        DeleteObject(brush);
    }
}

void GdiWideLines(benchmark::State& state, Size s) {
    GdiView v(s);
    const Scene scene = MakeScene(s);
    for (auto _ : state) {
        for (const auto& [a, b] : scene.lines) {
            // The pen's creation and deletion belong to the measured time: 200 pens in each
            // iteration.
            HPEN pen = CreatePen(PS_SOLID, kLineWidth, RGB(20, 20, 200));
            HGDIOBJ old = SelectObject(v.dc, pen);
            MoveToEx(v.dc, a.x, a.y, nullptr);
            LineTo(v.dc, b.x, b.y);
            SelectObject(v.dc, old);
            DeleteObject(pen);
        }
    }
}

void GdiEllipses(benchmark::State& state, Size s) {
    GdiView v(s);
    const Scene scene = MakeScene(s);
    for (auto _ : state) {
        for (const RECT& r : scene.ellipses) {
            HPEN pen = CreatePen(PS_SOLID, kEllipsePen, RGB(0, 0, 0));
            HBRUSH brush = CreateSolidBrush(RGB(40, 200, 40));
            HGDIOBJ oldPen = SelectObject(v.dc, pen);
            HGDIOBJ oldBrush = SelectObject(v.dc, brush);
            // One call both fills and outlines, where cairo needs a fill and a stroke.
            Ellipse(v.dc, r.left, r.top, r.right, r.bottom);
            SelectObject(v.dc, oldBrush);
            SelectObject(v.dc, oldPen);
            DeleteObject(brush);
            DeleteObject(pen);
        }
    }
}

void GdiWorst(benchmark::State& state, Size s) {
    GdiView v(s);
    const Scene scene = MakeScene(s);
    const std::vector<POINT>& p = scene.worst;
    for (auto _ : state) {
        HBRUSH brush = CreateSolidBrush(RGB(200, 40, 40));
        HGDIOBJ oldBrush = SelectObject(v.dc, brush);
        HGDIOBJ oldPen = SelectObject(v.dc, GetStockObject(NULL_PEN));
        SetPolyFillMode(v.dc, ALTERNATE);
        Polygon(v.dc, p.data(), static_cast<int16_t>(p.size()));
        SelectObject(v.dc, oldPen);
        SelectObject(v.dc, oldBrush);
        DeleteObject(brush);
        // The outline stays open: the last point is not joined to the first. Writing the test as i
        // + 1 < size also avoids an unsigned underflow if the list were empty.
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            HPEN pen = CreatePen(PS_SOLID, kWorstPen, RGB(20, 20, 200));
            HGDIOBJ old = SelectObject(v.dc, pen);
            MoveToEx(v.dc, p[i].x, p[i].y, nullptr);
            LineTo(v.dc, p[i + 1].x, p[i + 1].y);
            SelectObject(v.dc, old);
            DeleteObject(pen);
        }
    }
}

// The worst draw function's outline with a pen wider than the view, as a file may ask: every
// segment's ends and body cover the whole view.
void GdiCovering(benchmark::State& state, Size s) {
    GdiView v(s);
    const Scene scene = MakeScene(s);
    const std::vector<POINT>& p = scene.worst;
    // A round pen of this width reaches 1.5 times the longer side from its centre, more than the
    // view's diagonal, so a segment's end alone covers everything. For 640x480 the pen is 1920
    // wide and reaches 960 pixels against a diagonal of 800. The product must fit int16_t, which
    // limits a view's side to 10,922.
    const int16_t width = static_cast<int16_t>(3 * std::max(s.w, s.h));
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            // The blue part cycles through 0 to 255, so neighbouring segments differ in colour;
            // the last one, i = 16381, has blue 253.
            HPEN pen = CreatePen(PS_SOLID, width, RGB(20, 20, static_cast<int>(i & 255)));
            HGDIOBJ old = SelectObject(v.dc, pen);
            MoveToEx(v.dc, p[i].x, p[i].y, nullptr);
            LineTo(v.dc, p[i + 1].x, p[i + 1].y);
            SelectObject(v.dc, old);
            DeleteObject(pen);
        }
        // What the frame shows is read once at its end.
        benchmark::DoNotOptimize(GetPixel(v.dc, 0, 0));
    }
}

// Needs no scene: the cost of a plain copy depends on the view's size, not on shapes.
void GdiBlit(benchmark::State& state, Size s) {
    GdiView v(s);
    for (auto _ : state)
        BitBlt(v.dc, 0, 0, s.w, s.h, v.other, 0, 0, SRCCOPY);
}

#ifdef KLX_HAVE_CAIRO

// ---- Cairo -----------------------------------------------------------------------------------

struct CairoView {
    cairo_surface_t* surface;
    cairo_surface_t* other;
    cairo_t* cr;
    // Antialiasing is off so that cairo, like GDI, either paints a pixel or leaves it. The setting
    // stays with the context for all later drawing.
    explicit CairoView(Size s) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.w, s.h);
        other = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.w, s.h);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    }
    // The context holds references to its target and its current source, so it is released before
    // the view drops its own references. The handles are raw pointers, and a copied view would
    // release them twice.
    ~CairoView() {
        cairo_destroy(cr);
        cairo_surface_destroy(other);
        cairo_surface_destroy(surface);
    }
};

void CairoPolygon(benchmark::State& state, Size s) {
    CairoView v(s);
    const Scene scene = MakeScene(s);
    for (auto _ : state) {
        cairo_set_source_rgb(v.cr, 200 / 255.0, 40 / 255.0, 40 / 255.0);
        cairo_set_fill_rule(v.cr, CAIRO_FILL_RULE_EVEN_ODD);
        // The loop below starts with this same point again, which adds a segment of no length and
        // leaves the filled area unchanged.
        cairo_move_to(v.cr, scene.polygon[0].x, scene.polygon[0].y);
        for (const POINT& p : scene.polygon)
            cairo_line_to(v.cr, p.x, p.y);
        cairo_close_path(v.cr);
        // Filling also clears the path, so the next iteration starts from an empty one.
        cairo_fill(v.cr);
    }
    // Completes any pending drawing; it stands after the loop, outside the measured time.
    cairo_surface_flush(v.surface);
}

void CairoWideLines(benchmark::State& state, Size s) {
    CairoView v(s);
    const Scene scene = MakeScene(s);
    for (auto _ : state) {
        for (const auto& [a, b] : scene.lines) {
            cairo_set_source_rgb(v.cr, 20 / 255.0, 20 / 255.0, 200 / 255.0);
            cairo_set_line_width(v.cr, kLineWidth);
            // Wide solid GDI pens have round ends, while cairo's default cap is cut off flat.
            cairo_set_line_cap(v.cr, CAIRO_LINE_CAP_ROUND);
            // Whole coordinates in cairo lie on pixel corners, so the half moves the ends to pixel
            // centres: x = 458 becomes 458.5.
            cairo_move_to(v.cr, a.x + 0.5, a.y + 0.5);
            cairo_line_to(v.cr, b.x + 0.5, b.y + 0.5);
            cairo_stroke(v.cr);
        }
    }
    cairo_surface_flush(v.surface);
}

void CairoEllipses(benchmark::State& state, Size s) {
    CairoView v(s);
    const Scene scene = MakeScene(s);
    for (auto _ : state) {
        for (const RECT& r : scene.ellipses) {
            const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
            const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
            // The arc is a unit circle stretched to the box: left 100 and right 161 give centre
            // 130.5 and radius 30.5. Points are transformed as they are added, and the path is not
            // part of the saved state, so it survives the restore. Restoring before the stroke
            // keeps the outline 3 pixels wide all round; under the scale it would be stretched
            // too.
            cairo_save(v.cr);
            cairo_translate(v.cr, cx, cy);
            cairo_scale(v.cr, rx, ry);
            cairo_arc(v.cr, 0, 0, 1, 0, 6.283185307179586);
            cairo_restore(v.cr);
            cairo_set_source_rgb(v.cr, 40 / 255.0, 200 / 255.0, 40 / 255.0);
            // Keeps the path for the stroke, which then clears it for the next ellipse.
            cairo_fill_preserve(v.cr);
            cairo_set_source_rgb(v.cr, 0, 0, 0);
            cairo_set_line_width(v.cr, kEllipsePen);
            cairo_stroke(v.cr);
        }
    }
    cairo_surface_flush(v.surface);
}

void CairoWorst(benchmark::State& state, Size s) {
    CairoView v(s);
    const Scene scene = MakeScene(s);
    const std::vector<POINT>& p = scene.worst;
    for (auto _ : state) {
        cairo_set_source_rgb(v.cr, 200 / 255.0, 40 / 255.0, 40 / 255.0);
        cairo_set_fill_rule(v.cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_move_to(v.cr, p[0].x, p[0].y);
        for (const POINT& q : p)
            cairo_line_to(v.cr, q.x, q.y);
        cairo_close_path(v.cr);
        cairo_fill(v.cr);
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            cairo_set_source_rgb(v.cr, 20 / 255.0, 20 / 255.0, 200 / 255.0);
            cairo_set_line_width(v.cr, kWorstPen);
            cairo_set_line_cap(v.cr, CAIRO_LINE_CAP_ROUND);
            // Ends stay on whole coordinates here: a 2-pixel horizontal line centred on a pixel
            // border covers exactly two rows.
            cairo_move_to(v.cr, p[i].x, p[i].y);
            cairo_line_to(v.cr, p[i + 1].x, p[i + 1].y);
            cairo_stroke(v.cr);
        }
    }
    cairo_surface_flush(v.surface);
}

void CairoBlit(benchmark::State& state, Size s) {
    CairoView v(s);
    // SOURCE replaces the target's pixels instead of blending over them, as SRCCOPY does.
    cairo_set_operator(v.cr, CAIRO_OPERATOR_SOURCE);
    for (auto _ : state) {
        cairo_set_source_surface(v.cr, v.other, 0, 0);
        cairo_paint(v.cr);
    }
    cairo_surface_flush(v.surface);
}

#endif

// Each benchmark runs this many times; the table compares the fastest of them, the one least
// disturbed by other work on the machine.
constexpr int kRepetitions = 5;

// The empty case is tested first because min_element would return the end iterator, which must not
// be read. The library applies this to real and CPU times separately, so the two minima can come
// from different repetitions.
double Fastest(const std::vector<double>& times) {
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

// Keeps each benchmark's fastest time per iteration, to print ours over cairo's at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only the "min" aggregate is kept, and the library computes aggregates only from two or more
    // repetitions. The function name is the registered name without the repetition and aggregate
    // suffixes, which is what PrintRatios looks up. The base call is still needed for the normal
    // console output.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min" && !r.error_occurred) {
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
                cpuTimes_[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios(const std::vector<std::string>& shapes) const {
        std::printf("\n%-12s %-10s %12s %12s %10s %10s\n", "shape", "size", "gdi", "cairo",
                    "gdi/cairo", "(cpu)");
        for (const std::string& shape : shapes)
            for (Size s : kSizes) {
                const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
                auto ours = times_.find("gdi/" + shape + "/" + size);
                auto theirs = times_.find("cairo/" + shape + "/" + size);
                // A benchmark left out by a command-line filter, or ended by an error, has no time
                // and gets no row.
                if (ours == times_.end())
                    continue;
                // Without a cairo time, as for "covering" or a build without cairo, our time is
                // printed with dashes.
                if (theirs == times_.end()) {
                    std::printf("%-12s %-10s %12.1f %12s %10s\n", shape.c_str(), size.c_str(),
                                ours->second, "-", "-");
                    continue;
                }
                const std::string gdiName = "gdi/" + shape + "/" + size;
                const std::string cairoName = "cairo/" + shape + "/" + size;
                // A ratio above 1 means ours is slower: 300 against 200 microseconds prints 1.50.
                // The CPU lookups cannot fail here, because ReportRuns fills both maps under the
                // same keys.
                std::printf("%-12s %-10s %12.1f %12.1f %10.2f %10.2f\n", shape.c_str(),
                            size.c_str(), ours->second, theirs->second,
                            ours->second / theirs->second,
                            cpuTimes_.at(gdiName) / cpuTimes_.at(cairoName));
            }
        std::printf(
            "(the fastest of %d real times per iteration, in the benchmarks' time unit; the\n"
            " last column is the ratio of CPU times, steadier on a machine shared with other "
            "work)\n",
            kRepetitions);
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> cpuTimes_;
};

}  // namespace

int main(int argc, char** argv) {
    using Fn = void (*)(benchmark::State&, Size);
    struct Entry {
        const char* shape;
        Fn gdi;
        // Null where there is no cairo counterpart; main then registers only the GDI side.
        Fn cairo;
    };
    const Entry entries[] = {
#ifdef KLX_HAVE_CAIRO
        {"polygon", GdiPolygon, CairoPolygon},    {"wide-lines", GdiWideLines, CairoWideLines},
        {"ellipses", GdiEllipses, CairoEllipses}, {"blit", GdiBlit, CairoBlit},
        {"worst", GdiWorst, CairoWorst},          {"covering", GdiCovering, nullptr},
#else
        {"polygon", GdiPolygon, nullptr},   {"wide-lines", GdiWideLines, nullptr},
        {"ellipses", GdiEllipses, nullptr}, {"blit", GdiBlit, nullptr},
        {"worst", GdiWorst, nullptr},       {"covering", GdiCovering, nullptr},
#endif
    };
    std::vector<std::string> shapes;
    for (const Entry& e : entries) {
        shapes.push_back(e.shape);
        for (Size s : kSizes) {
            const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
            // Applied to both renderers, so their times share a unit and a repetition count. The
            // statistic's name must stay "min", since ReportRuns selects by it.
            auto repeat = [](benchmark::internal::Benchmark* b) {
                b->Unit(benchmark::kMicrosecond)
                    ->Repetitions(kRepetitions)
                    ->DisplayAggregatesOnly(true)
                    ->ComputeStatistics("min", Fastest);
            };
            repeat(benchmark::RegisterBenchmark(
                ("gdi/" + std::string(e.shape) + "/" + size).c_str(), e.gdi, s));
            if (e.cairo)
                repeat(benchmark::RegisterBenchmark(
                    ("cairo/" + std::string(e.shape) + "/" + size).c_str(), e.cairo, s));
        }
    }
    // Takes the library's own flags out of argv, so whatever remains is unknown and ends the
    // program before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(shapes);
    benchmark::Shutdown();
    return 0;
}
