// The era's 256-colour display end to end: the browser and the real plug-in library (with the
// test plug-in beside it) on an 8-bit screen with the palette manager, against 16 and 24 bits.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr COLORREF kPageColour = RGB(0x33, 0x66, 0x99);  // an entry of the browser's cube
constexpr int kFill = 20;                                // the animation's fill colour

// The animation's colours: entry i is (i, 255 - i, 37), none of them static or on the cube.
COLORREF AnimationColour(int i) {
    return RGB(i, 255 - i, 37);
}

// A 64 x 48 animation: a filled rectangle in colour kFill, still, for a long record.
std::vector<uint8_t> Animation() {
    nmzwriter::File f;
    f.designWidth = 64;
    f.designHeight = 48;
    for (int i = 0; i < 256; ++i) {
        const COLORREF c = AnimationColour(i);
        f.palette[i] = nmzwriter::Colour{GetRValue(c), GetGValue(c), GetBValue(c), 0};
    }
    nmzwriter::DrawFunction box;
    box.lineColour = kFill;
    box.fillColour = kFill;
    box.points = {{16, 12}, {48, 12}, {48, 36}, {16, 36}, {16, 12}};
    f.objects = {nmzwriter::Object{{box}}};
    nmzwriter::Record r;
    r.steps = 3000;
    f.records = {r};
    return nmzwriter::Build(f);
}

int WriteToVector(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// A 96 x 16 GIF of 256 colours running from orange to blue.
std::vector<uint8_t> GradientGif() {
    constexpr int kWidth = 96, kHeight = 16;
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] =
            GifColorType{static_cast<GifByteType>(255 - i / 2),
                         static_cast<GifByteType>(140 - i / 4), static_cast<GifByteType>(i)};
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, &WriteToVector, &error);
    if (!gif)
        return {};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
    std::vector<GifByteType> row(kWidth);
    for (int y = 0; y < kHeight && ok; ++y) {
        for (int x = 0; x < kWidth; ++x)
            row[x] = static_cast<GifByteType>(x * 255 / (kWidth - 1));
        ok = EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return ok ? out : std::vector<uint8_t>{};
}

// Records the palette announcements that reach a top-level window of its own.
std::vector<WPARAM> spyHeard;

LRESULT SpyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PALETTECHANGED)
        spyHeard.push_back(wParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class PaletteDisplay : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("klx-palette-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "site");
        fs::create_directories(dir_ / "c");
        Write("show.nmz", Animation());
        Write("show.tst", std::vector<uint8_t>(16, 't'));
        spyHeard.clear();
    }
    void TearDown() override {
        browser::StopBrowser();
        win16::TraceEnable(false);
        fs::remove_all(dir_);
    }

    void Start(int32_t bits, int16_t width = 320, int16_t height = 200) {
        win16::SystemConfig config;
        config.screenWidth = width;
        config.screenHeight = height;
        config.screenBitsPerPixel = bits;
        config.drives['C'] = (dir_ / "c").string();
        win16::SystemStart(config);
        browser::BrowserConfig b;
        b.pluginFolders = {KLX_PLAYER_PLUGIN_DIR, KLX_TEST_PLUGIN_DIR};
        b.limits.totalTimeoutMs = 2000;
        ASSERT_TRUE(browser::StartBrowser(b));
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir_ / "site" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return (dir_ / "site" / name).string();
    }
    std::string WritePage(const std::string& name, const std::string& html) {
        return Write(name, std::vector<uint8_t>(html.begin(), html.end()));
    }

    // The player's page: the animation in a page of the cube colour #336699, with text below it
    // that makes the page taller than the view.
    std::string PlayerPage(const std::string& embedAttributes) {
        std::string html =
            "<body bgcolor=#336699 text=#FFFFFF><embed src=show.nmz width=64 "
            "height=48 " +
            embedAttributes + "><p>Some text.";
        for (int i = 0; i < 30; ++i)
            html += "<p>More text, line " + std::to_string(i) + ".";
        return WritePage("player.html", html + "</body>");
    }

    void Open(const std::string& page) {
        ASSERT_TRUE(browser::OpenPage(page)) << browser::LastBrowserError();
        start_ = GetTickCount();
    }
    void RunTo(int64_t ms) { win16::RunMessagesUntil(static_cast<DWORD>(start_ + ms)); }

    static HWND EmbedWindow(size_t embed) {
        const auto embeds = browser::PageEmbeds();
        return embed < embeds.size() ? embeds[embed].window : 0;
    }

    // The screen's colour at a point of the embed's window (client coordinates).
    static COLORREF ColourIn(HWND window, int16_t x, int16_t y) {
        POINT p{x, y};
        ClientToScreen(window, &p);
        return ScreenColour(p.x, p.y);
    }
    static COLORREF ScreenColour(int16_t x, int16_t y) {
        const HDC screen = GetDC(0);
        const COLORREF c = GetPixel(screen, x, y);
        ReleaseDC(0, screen);
        return c;
    }

    static std::vector<PALETTEENTRY> SystemPalette() {
        std::vector<PALETTEENTRY> entries(256);
        const HDC screen = GetDC(0);
        GetSystemPaletteEntries(screen, 0, 256, entries.data());
        ReleaseDC(0, screen);
        return entries;
    }
    // The colour of the system palette nearest to `c`.
    static COLORREF NearestSystemColour(COLORREF c) {
        COLORREF best = 0;
        int64_t bestDistance = INT64_MAX;
        for (const PALETTEENTRY& e : SystemPalette()) {
            const int64_t dr = e.peRed - GetRValue(c), dg = e.peGreen - GetGValue(c),
                          db = e.peBlue - GetBValue(c);
            const int64_t d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = RGB(e.peRed, e.peGreen, e.peBlue);
            }
        }
        return best;
    }
    // The twenty static colours stay where they are, whatever was realized.
    static void ExpectStaticColours(const char* when) {
        const std::vector<PALETTEENTRY> now = SystemPalette();
        for (int i = 0; i < 256; ++i) {
            if (i >= 10 && i < 246)
                continue;
            EXPECT_EQ(RGB(now[i].peRed, now[i].peGreen, now[i].peBlue),
                      RGB(statics_[i].peRed, statics_[i].peGreen, statics_[i].peBlue))
                << "static entry " << i << ", " << when;
        }
    }
    void TakeStaticColours() { statics_ = SystemPalette(); }

    // The palette events among the browser's log from its `from`th event on, without times.
    static std::vector<std::string> PaletteEvents(size_t from = 0) {
        std::vector<std::string> out;
        const auto& all = browser::BrowserEvents();
        for (size_t i = from; i < all.size(); ++i) {
            const std::string e = all[i].substr(all[i].find(' ') + 1);
            if (e.rfind("palette-", 0) == 0)
                out.push_back(e);
        }
        return out;
    }

    static size_t CountTrace(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& t : win16::TraceEntries())
            n += t.rfind(prefix, 0) == 0;
        return n;
    }

    fs::path dir_;
    DWORD start_ = 0;
    static inline std::vector<PALETTEENTRY> statics_;
};

struct DepthCase {
    const char* name;
    int32_t bits;
    bool backgroundMode;  // the "background" attribute is honoured
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.name;
}

class BackgroundAttribute : public PaletteDisplay, public testing::WithParamInterface<DepthCase> {};

// "background=true" is read only on a palette display: there the zoomed window waits for its
// re-layout until the 31st tick and the player tells the browser of its palette; on deeper
// displays the window is back on the third tick and nothing is said of palettes.
TEST_P(BackgroundAttribute, IsHonouredOnlyOnAPaletteDisplay) {
    const DepthCase& c = GetParam();
    Start(c.bits);
    Open(PlayerPage("background=true"));
    RunTo(1500);
    const HWND window = EmbedWindow(0);
    ASSERT_TRUE(IsWindowVisible(window));
    RECT r;
    GetWindowRect(window, &r);
    const auto x = static_cast<int16_t>((r.left + r.right) / 2);
    const auto y = static_cast<int16_t>((r.top + r.bottom) / 2);
    for (int i = 0; i < 2; ++i) {  // a double click: the zoom
        win16::PressMouseButton(win16::MouseButton::Left, x, y);
        win16::ReleaseMouseButton(win16::MouseButton::Left, x, y);
    }
    int hiddenAt = -1, shownAt = -1;
    for (int tick = 0; tick < 200 && shownAt < 0; ++tick) {
        win16::RunMessagesFor(20);
        const bool visible = IsWindowVisible(window) != FALSE;
        if (!visible && hiddenAt < 0)
            hiddenAt = tick;
        if (visible && hiddenAt >= 0)
            shownAt = tick;
    }
    ASSERT_GE(hiddenAt, 0) << "the zoom hides the window for its re-layout";
    EXPECT_EQ(shownAt - hiddenAt, c.backgroundMode ? 30 : 2);
    const auto events = PaletteEvents();
    const size_t told =
        static_cast<size_t>(std::count(events.begin(), events.end(), "palette-changed by embed 1"));
    if (c.bits == 8)
        EXPECT_GE(told, 1u);
    else
        EXPECT_TRUE(events.empty()) << events.front();
}

INSTANTIATE_TEST_SUITE_P(Depths, BackgroundAttribute,
                         testing::Values(DepthCase{"At8Bits", 8, true},
                                         DepthCase{"At16Bits", 16, false},
                                         DepthCase{"At24Bits", 24, false}),
                         [](const testing::TestParamInfo<DepthCase>& i) { return i.param.name; });

// In background mode the player announces its palette: to every top-level window when it is
// made and at teardown, and to the browser whenever its window has moved on the screen; the
// browser realizes its palette again and repaints the page each time.
TEST_F(PaletteDisplay, BackgroundModeAnnouncesThePaletteAndTheBrowserRepaints) {
    Start(8);
    TakeStaticColours();
    WNDCLASS spy{};
    spy.lpfnWndProc = &SpyProc;
    spy.lpszClassName = "PaletteSpy";
    RegisterClass(&spy);
    const HWND other = CreateWindow("PaletteSpy", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    win16::TraceEnable(true);
    Open(PlayerPage("background=true"));
    RunTo(1500);
    const HWND window = EmbedWindow(0);
    ASSERT_TRUE(IsWindowVisible(window));
    // The default palette was announced to all top-level windows, the spy among them.
    EXPECT_EQ(CountTrace("PostMessage(65535, 0x0311, " + std::to_string(window) + ", 0)"), 1u);
    EXPECT_NE(std::find(spyHeard.begin(), spyHeard.end(), WPARAM{window}), spyHeard.end());

    // Each tick after a move tells the browser once; a tick without one says nothing.
    for (int move = 1; move <= 3; ++move) {
        browser::ScrollPageTo(4 * move);
        // A page pixel spoilt by hand is repainted only if the browser repaints.
        const HDC screen = GetDC(0);
        SetPixel(screen, 300, 150, RGB(255, 255, 0));
        ReleaseDC(0, screen);
        const size_t before = browser::BrowserEvents().size();
        win16::RunMessagesFor(20);
        EXPECT_EQ(PaletteEvents(before), std::vector<std::string>{"palette-changed by embed 1"})
            << "move " << move;
        EXPECT_EQ(ScreenColour(300, 150), NearestSystemColour(kPageColour)) << "move " << move;
    }
    const size_t still = PaletteEvents().size();
    win16::RunMessagesFor(100);
    EXPECT_EQ(PaletteEvents().size(), still);
    ExpectStaticColours("while playing");

    // Teardown: the plug-in is let go with its page, and says so to every top-level window.
    spyHeard.clear();
    Open(WritePage("empty.html", "<body>Nothing here.</body>"));
    RunTo(100);
    EXPECT_EQ(CountTrace("PostMessage(65535, 0x0311, " + std::to_string(window) + ", 0)"), 2u);
    EXPECT_EQ(spyHeard, std::vector<WPARAM>{window});
    ExpectStaticColours("after teardown");
    DestroyWindow(other);
}

// The player's palette comes to the foreground and keeps every colour it can; the page, and so
// the background the player captured, takes the nearest colours that are left.
TEST_F(PaletteDisplay, ThePlayersColoursAreExactAndThePageIsRemappedAroundThem) {
    Start(8);
    TakeStaticColours();
    Open(WritePage("blank.html", "<body bgcolor=#336699>A page alone.</body>"));
    RunTo(100);
    EXPECT_EQ(ScreenColour(300, 150), kPageColour) << "alone, the page has its cube colour";

    Open(PlayerPage(""));
    RunTo(1500);
    const HWND window = EmbedWindow(0);
    ASSERT_TRUE(IsWindowVisible(window));
    const std::vector<PALETTEENTRY> system = SystemPalette();
    for (int i = 0; i < 236; ++i) {
        const COLORREF want = AnimationColour(i);
        EXPECT_TRUE(std::any_of(
            system.begin(), system.end(),
            [&](const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue) == want; }))
            << "colour " << i << " of the animation";
    }
    EXPECT_EQ(ColourIn(window, 32, 24), AnimationColour(kFill));
    const COLORREF remapped = NearestSystemColour(kPageColour);
    EXPECT_NE(remapped, kPageColour);
    EXPECT_EQ(ScreenColour(300, 150), remapped) << "the page around the player";
    EXPECT_EQ(ColourIn(window, 2, 2), remapped) << "the page the player captured";
    ExpectStaticColours("with the player in front");
}

// Two plug-ins with palettes of their own on one page: the one whose palette is in the
// foreground shows its colours exactly, the other is mapped to the nearest colours there are;
// when the other takes the foreground, what the first drew shows the other's colours until it
// realizes its palette again.
TEST_F(PaletteDisplay, OfTwoPalettesTheOneInFrontIsExactAndTheOtherNearest) {
    Start(8);
    TakeStaticColours();
    Open(WritePage("two.html",
                   "<body bgcolor=#336699><embed src=show.tst palette=100 width=40 height=30> "
                   "<embed src=show.nmz width=64 height=48></body>"));
    RunTo(1500);
    const HWND test = EmbedWindow(0);
    const HWND player = EmbedWindow(1);
    ASSERT_TRUE(IsWindowVisible(player));
    const COLORREF testColour = RGB(1, 11, 231);  // the test plug-in's entry 0
    EXPECT_EQ(ColourIn(player, 32, 24), AnimationColour(kFill));
    EXPECT_NE(ColourIn(test, 5, 5), testColour);
    EXPECT_EQ(ColourIn(test, 5, 5), NearestSystemColour(testColour));

    // A click brings the test plug-in's palette to the front.
    RECT r;
    GetWindowRect(test, &r);
    win16::PressMouseButton(win16::MouseButton::Left, r.left + 5, r.top + 5);
    win16::ReleaseMouseButton(win16::MouseButton::Left, r.left + 5, r.top + 5);
    win16::RunMessagesFor(40);
    EXPECT_EQ(ColourIn(test, 5, 5), testColour);
    // The player's rectangle keeps its system index, which now holds the test plug-in's colour
    // of that entry (its 100 colours took the first free entries).
    EXPECT_EQ(ColourIn(player, 32, 24), RGB(2 * kFill + 1, 11, 231));

    // A repaint makes the player realize its palette again, in the foreground.
    InvalidateRect(player, nullptr, FALSE);
    win16::RunMessagesFor(40);
    EXPECT_EQ(ColourIn(player, 32, 24), AnimationColour(kFill));
    EXPECT_EQ(ColourIn(test, 5, 5), NearestSystemColour(testColour));
    ExpectStaticColours("after both palettes were in front");
}

// The same small page at 24 and at 8 bits, against pictures looked at once by a person: at 8
// bits the page's picture is dithered onto the browser's cube, its colours are the nearest the
// player's palette left, and the player's own colours are exact.
TEST_F(PaletteDisplay, ASmallPageMatchesItsGoldenPictureAtBothDepths) {
    Write("gradient.gif", GradientGif());
    const std::string page =
        WritePage("golden.html",
                  "<body bgcolor=#6A8FB0 text=#FFFFE0><img src=gradient.gif width=96 height=16>"
                  "<br>The show:<br><embed src=show.nmz width=64 height=48></body>");
    for (int32_t bits : {24, 8}) {
        Start(bits, 160, 120);
        Open(page);
        RunTo(1000);
        const win16::Surface& screen = win16::ScreenSurface();
        const std::string path =
            std::string(KLX_BROWSER_GOLDEN_DIR) + "/palette_page_" + std::to_string(bits) + ".png";
        // KLX_UPDATE_GOLDEN=1 writes the pictures anew (look at them before committing them).
        if (std::getenv("KLX_UPDATE_GOLDEN")) {
            ASSERT_TRUE(win16::SaveSurfacePng(screen, nullptr, path.c_str()));
        }
        int32_t w = 0, h = 0;
        std::vector<uint32_t> golden;
        ASSERT_TRUE(win16::LoadPngRgb(path.c_str(), &w, &h, &golden)) << path;
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
        EXPECT_TRUE(win16::SurfaceToRgb(screen, screen.Bounds()) == golden) << path;
        browser::StopBrowser();
    }
}

}  // namespace
