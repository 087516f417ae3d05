/*
 * Generates a small example site in memory: two HTML pages, a GIF background tile, and three
 * shows, each made of an animation, a MIDI tune and a WAV sound. ExampleSite gathers them as pairs
 * of name and bytes and leaves the writing to its caller. The animations start from the palette of
 * BaseFile, add objects and the records that refer to them by index, and are serialised by
 * nmzwriter::Build. Tunes and sounds are put together byte by byte with small helpers that append
 * to a vector; the tile goes through giflib into a vector too.
 */
#include "examples/site_content.h"

#include <gif_lib.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <numbers>

#include "tools/nmzwriter/nmz_writer.h"

using nmzwriter::Colour;
using nmzwriter::DrawFunction;
using nmzwriter::File;
using nmzwriter::Object;
using nmzwriter::Point;
using nmzwriter::Record;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int16_t kWidth = 320;
constexpr int16_t kHeight = 200;

Point P(double x, double y) {
    return Point{static_cast<int16_t>(std::lround(x)), static_cast<int16_t>(std::lround(y))};
}

// Even points lie on the outer radius and odd ones on the inner, starting straight up. The modulo
// makes the last point equal the first, which closes the outline: five spikes give 11 points.
std::vector<Point> Star(double cx, double cy, double outer, double inner, int spikes) {
    std::vector<Point> out;
    for (int i = 0; i <= 2 * spikes; ++i) {
        const double a = kPi * (i % (2 * spikes)) / spikes - kPi / 2;
        const double r = i % 2 ? inner : outer;
        out.push_back(P(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return out;
}

std::vector<Point> Polygon(double cx, double cy, double r, int sides, double phase) {
    std::vector<Point> out;
    for (int i = 0; i <= sides; ++i) {
        const double a = phase + 2 * kPi * (i % sides) / sides;
        out.push_back(P(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return out;
}

DrawFunction Solid(std::vector<Point> points, int16_t fill, int16_t line, int16_t width) {
    DrawFunction f;
    f.fillColour = fill;
    f.lineColour = line;
    f.lineWidth = width;
    f.points = std::move(points);
    return f;
}

// Colours: a ramp of 64 entries from `a` to `b` at `first`.
void Ramp(File& f, int first, Colour a, Colour b) {
    // Dividing by 63 makes the first entry exactly a and the last exactly b. The subtraction is
    // done in int, so falling channels work too. From 0 to 80, i = 21 has t = 1/3 and gives 27.
    for (int i = 0; i < 64; ++i) {
        const double t = i / 63.0;
        auto c = [t](uint8_t x, uint8_t y) {
            return static_cast<uint8_t>(std::lround(x + (y - x) * t));
        };
        f.palette[first + i] = Colour{c(a.red, b.red), c(a.green, b.green), c(a.blue, b.blue), 0};
    }
}

// The four ramps fill all 256 entries, so a colour number picks both a ramp and a place in it: 100
// is 36 steps into the ramp at 64.
File BaseFile() {
    File f;
    f.designWidth = kWidth;
    f.designHeight = kHeight;
    Ramp(f, 0, {0, 0, 40}, {80, 160, 255});
    Ramp(f, 64, {120, 20, 0}, {255, 230, 60});
    Ramp(f, 128, {0, 60, 20}, {140, 255, 160});
    Ramp(f, 192, {90, 0, 90}, {255, 160, 255});
    return f;
}

Record Spin(int16_t object, int16_t steps, int16_t turns, int16_t shift) {
    Record r;
    r.objectFrom = r.objectTo = object;
    // An angle value is about radians times 360, so one turn is 2261 and two are 4523. Up to 14
    // turns either way fit in int16_t; 15 would need 33929.
    r.angleXTo = r.angleYTo = static_cast<int16_t>(turns * 2 * kPi * 360);
    r.colourShiftTo = shift;
    r.steps = steps;
    return r;
}

// The first animation: a star spinning up out of a dark sky while it warms from gold to red.
File StarShow() {
    File f = BaseFile();
    Object sky;
    sky.drawFunctions.push_back(
        Solid({P(0, 0), P(kWidth, 0), P(kWidth, kHeight), P(0, kHeight), P(0, 0)}, 8, 8, 0));
    Object star;
    star.drawFunctions.push_back(Solid(Star(160, 100, 80, 32, 5), 100, 127, 3));
    f.objects = {sky, star};
    Record background;
    // Drawn into the background first, the sky stays behind the two star records, which show
    // object 1 alone.
    background.objectFrom = background.objectTo = 0;
    background.recordFlags = kRecordFlagIntoBackground;
    background.steps = 1;
    Record grow = Spin(1, 40, 1, 20);
    grow.scaleXFrom = grow.scaleYFrom = -90;
    f.records = {background, grow, Spin(1, 60, 2, -20)};
    return f;
}

// The second: a green polygon that morphs into a star and back, drifting across.
File MorphShow() {
    File f = BaseFile();
    Object square;
    // Despite its name this has ten sides, giving 11 points, as many as the five-spiked star. The
    // morph needs equal point counts, so change both shapes together.
    square.drawFunctions.push_back(Solid(Polygon(160, 100, 70, 10, 0), 170, 190, 2));
    Object star;
    star.drawFunctions.push_back(Solid(Star(160, 100, 85, 35, 5), 230, 250, 2));
    f.objects = {square, star};
    Record there;
    there.objectFrom = 0;
    there.objectTo = 1;
    there.recordFlags = kRecordFlagMorph;
    there.moveXFrom = -60;
    there.moveXTo = 60;
    there.steps = 50;
    // Copying keeps the morph flag and the 50 steps. With shapes and offsets swapped, this record
    // starts where the first ended, at offset 60, without a jump.
    Record back = there;
    back.objectFrom = 1;
    back.objectTo = 0;
    back.moveXFrom = 60;
    back.moveXTo = -60;
    f.records = {there, back};
    return f;
}

// The third: three rings of dots chasing one another round.
File RingShow() {
    File f = BaseFile();
    for (int ring = 0; ring < 3; ++ring) {
        Object o;
        for (int i = 0; i < 8; ++i) {
            const double a = 2 * kPi * i / 8 + ring * 0.4;
            const double r = 30 + 25 * ring;
            const double x = 160 + r * std::cos(a), y = 100 + r * 0.7 * std::sin(a);
            DrawFunction dot =
                Solid({P(x - 8, y - 8), P(x + 8, y + 8)}, static_cast<int16_t>(20 + 20 * ring),
                      static_cast<int16_t>(40 + 20 * ring), 1);
            dot.drawFlags = kDrawFlagEllipses;
            o.drawFunctions.push_back(dot);
        }
        f.objects.push_back(o);
    }
    // Ring numbers serve as object indices, since the loop above pushed one object per ring. The
    // middle ring turns the opposite way.
    for (int16_t ring = 0; ring < 3; ++ring)
        f.records.push_back(Spin(ring, 30, ring % 2 ? -1 : 1, 10));
    return f;
}

// ---- Music: a standard MIDI file of one track ---------------------------------------------------

void VarLen(std::vector<uint8_t>& out, uint32_t v) {
    // A MIDI variable-length number has seven bits a byte, highest group first, with the top bit
    // set on all but the last byte. Groups come out lowest first, so they are buffered and written
    // in reverse: 200 becomes 0x81 0x48. Four groups fit, so v must be below 2^28.
    uint8_t bytes[4];
    int n = 0;
    bytes[n++] = v & 0x7F;
    while ((v >>= 7) != 0)
        bytes[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    while (n > 0)
        out.push_back(bytes[--n]);
}

void Put(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes)
        out.push_back(v);
}

void Be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

// ---- Sound: 16-bit mono PCM at 22,050 Hz --------------------------------------------------------

void Le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    // RIFF numbers go lowest byte first, unlike the MIDI lengths of Be32: 22050 in four bytes is
    // 0x22 0x56 0 0.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Tag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

std::string IndexPage() {
    // File names in the markup must match those ExampleSite gives its files. Each anim, like src,
    // is followed by its own midi and wave.
    return R"(<html>
<head><title>KLAVOX Player: three small shows</title></head>
<body bgcolor="#101848" text="#F0F0FF" link="#FFE060" background="tile.gif">
<center><h1>Three small shows</h1></center>
<p>This page plays a playlist of three animations, each with its own tune and its own
sound. Click the animation once to go on to the next one; double-click it to fill the
window; click it with the right button for its music, and its sound follows.
<embed src="star.nmz" width=320 height=200 midi="star.mid" wave="star.wav"
 anim="morph.nmz" midi="morph.mid" wave="morph.wav"
 anim="rings.nmz" midi="rings.mid" wave="rings.wav"
 link="second.html">
After the third show the playlist goes on to the second page of this site.
The animation stands in the text like a picture, and the text flows around it.</p>
<hr>
<p>Everything here, the pictures, the tunes and the sounds, was made by a small program
that comes with the player.</p>
</body>
</html>
)";
}

std::string SecondPage() {
    return R"(<html>
<head><title>KLAVOX Player: the second page</title></head>
<body bgcolor="#302010" text="#FFF0D0" link="#80E0FF" background="tile.gif">
<h2>The second page</h2>
<p>The playlist of the first page has ended here. This page has no animation, so the browser
lets the player go; it kept the player's playlists and the place of its sound with the first
page in its history.
<p><a href="index.html">Back to the first page</a>, where the sound goes on where it was.</p>
</body>
</html>
)";
}

}  // namespace

std::vector<uint8_t> SiteMidi(int piece) {
    static const uint8_t kPrograms[] = {11, 48, 73};  // vibraphone, strings, flute
    static const uint8_t kTunes[3][8] = {{60, 64, 67, 72, 67, 64, 60, 55},
                                         {57, 60, 64, 69, 64, 60, 57, 52},
                                         {62, 66, 69, 74, 69, 66, 62, 57}};
    // Negative numbers take the first tune and larger ones wrap round: 4 gives tune 1.
    const int p = piece < 0 ? 0 : piece % 3;
    std::vector<uint8_t> track;
    VarLen(track, 0);
    Put(track, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500,000 us a beat
    VarLen(track, 0);
    Put(track, {0xC0, kPrograms[p]});
    for (uint8_t note : kTunes[p]) {
        VarLen(track, 0);
        Put(track, {0x90, note, 96});
        // The header below sets 96 ticks a beat, so the note is held for half a second; the next
        // one follows at once on a zero delta.
        VarLen(track, 96);  // a beat
        Put(track, {0x80, note, 64});
    }
    VarLen(track, 0);
    Put(track, {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> out;
    Put(out, {'M', 'T', 'h', 'd'});
    Be32(out, 6);
    Put(out, {0, 0, 0, 1, 0, 96});
    Put(out, {'M', 'T', 'r', 'k'});
    Be32(out, static_cast<uint32_t>(track.size()));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

std::vector<uint8_t> SiteWave(int piece) {
    static const double kPitches[] = {880.0, 660.0, 990.0};
    const double f = kPitches[piece < 0 ? 0 : piece % 3];
    constexpr uint32_t kRate = 22050;
    constexpr uint32_t kSamples = kRate * 6 / 10;
    std::vector<uint8_t> out;
    Tag(out, "RIFF");
    // The RIFF size leaves out the first eight bytes of the file: 36 bytes of remaining headers
    // plus 26460 of samples make 26496.
    Le(out, 36 + kSamples * 2, 4);
    Tag(out, "WAVE");
    Tag(out, "fmt ");
    Le(out, 16, 4);
    Le(out, 1, 2);  // PCM
    Le(out, 1, 2);  // mono
    Le(out, kRate, 4);
    Le(out, kRate * 2, 4);
    Le(out, 2, 2);
    Le(out, 16, 2);
    Tag(out, "data");
    Le(out, kSamples * 2, 4);
    for (uint32_t i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // A chime: the tone and its octave, fading out.
        const double v = std::exp(-6.0 * t) *
                         (0.6 * std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t));
        // The two tones add up to at most 0.9, so values stay within 18000 and fit 16 bits. By the
        // end the decay factor is about 0.03, so the sound does not break off loudly.
        Le(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 20000))), 2);
    }
    return out;
}

namespace {

// The output callback of giflib: UserData is the vector given to EGifOpen, and returning n reports
// that all bytes were taken.
int WriteToVector(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

}  // namespace

std::vector<uint8_t> SiteBackgroundTile() {
    // 48 x 48: a deep blue field with a faint diagonal lattice and a small star.
    constexpr int kSide = 48;
    GifColorType colours[4] = {{16, 24, 72}, {28, 40, 100}, {70, 90, 160}, {200, 200, 255}};
    std::vector<GifByteType> pixels(kSide * kSide, 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Both sets of diagonals repeat every 24 pixels, which divides 48, so the lattice runs
            // on unbroken across neighbouring tiles.
            if ((x + y) % 24 == 0 || (x - y + kSide) % 24 == 0)
                pixels[y * kSide + x] = 1;
        }
    }
    const int stars[][2] = {{12, 36}, {11, 36}, {13, 36}, {12, 35}, {12, 37}, {36, 12}};
    // Each pair is x, then y. The first, the centre of the star, gets the brightest entry. These
    // writes come after the lattice because they must replace its pixels.
    for (size_t i = 0; i < std::size(stars); ++i)
        pixels[stars[i][1] * kSide + stars[i][0]] = i == 0 ? 3 : 2;
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, &WriteToVector, &error);
    if (!gif)
        return {};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The version must be set before the screen descriptor is put, since that call writes the
    // header.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, kSide, kSide, 2, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < kSide; ++y)
        ok = EGifPutLine(gif, pixels.data() + y * kSide, kSide) == GIF_OK;
    // giflib keeps its own copy of the map, so this one can go. Closing also runs after a failure,
    // to free the encoder; after success it writes the trailer that completes out.
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return ok ? out : std::vector<uint8_t>{};
}

std::vector<SiteFile> ExampleSite() {
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    std::vector<SiteFile> files;
    files.push_back({"index.html", text(IndexPage())});
    files.push_back({"second.html", text(SecondPage())});
    files.push_back({"tile.gif", SiteBackgroundTile()});
    const char* names[] = {"star", "morph", "rings"};
    const File shows[] = {StarShow(), MorphShow(), RingShow()};
    // One index ties a show together: its name, animation, tune and pitch, in the playlist order
    // of the first page.
    for (int i = 0; i < 3; ++i) {
        const std::string n = names[i];
        files.push_back({n + ".nmz", nmzwriter::Build(shows[i])});
        files.push_back({n + ".mid", SiteMidi(i)});
        files.push_back({n + ".wav", SiteWave(i)});
    }
    return files;
}
