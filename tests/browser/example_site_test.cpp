/*
 * Checks the example site from several sides: the committed files byte for byte against what the
 * generator gives, the index page through the browser's HTML parser, the background tile through
 * its image decoder, and the music and sounds by reading their headers directly. Only the first
 * test reads the committed files; the others work on what the site functions return.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "browser/html_page.h"
#include "browser/image_decode.h"
#include "examples/site_content.h"

namespace {

// A file that cannot be opened reads as an empty vector, so a missing page shows up as a mismatch
// with its expected bytes.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ExampleSite, CommittedFilesAreWhatTheProgramWrites) {
    for (const SiteFile& f : ExampleSite()) {
        EXPECT_EQ(ReadFile(std::string(KLX_SOURCE_DIR) + "/examples/pages/" + f.name), f.bytes)
            << f.name << ": run make_pages to write the site again";
    }
}

TEST(ExampleSite, TheIndexPagePlaysThreeShowsAndLinksOn) {
    // The index page is picked by position, so it has to stay first in the list.
    const auto files = ExampleSite();
    const std::string html(files[0].bytes.begin(), files[0].bytes.end());
    const auto doc = browser::ParsePage(html);
    ASSERT_EQ(doc.embeds.size(), 1u);
    int anims = 0, midis = 0, waves = 0;
    std::string link;
    for (const auto& a : doc.embeds[0].attributes) {
        anims += a.name == "anim";
        midis += a.name == "midi";
        waves += a.name == "wave";
        if (a.name == "link")
            link = a.value;
    }
    EXPECT_EQ(anims, 2) << "the src file and two more";
    EXPECT_EQ(midis, 3);
    EXPECT_EQ(waves, 3);
    EXPECT_EQ(link, "second.html");
    EXPECT_EQ(doc.backgroundImage, "tile.gif");

    browser::DecodedImage tile;
    ASSERT_TRUE(browser::DecodeImage(SiteBackgroundTile(), RGB(0, 0, 0), &tile));
    EXPECT_EQ(tile.width, 48);
    EXPECT_EQ(tile.height, 48);
}

TEST(ExampleSite, MusicAndSoundsAreWellFormed) {
    for (int piece = 0; piece < 3; ++piece) {
        const auto midi = SiteMidi(piece);
        ASSERT_GE(midi.size(), 22u);
        EXPECT_EQ(std::string(midi.begin(), midi.begin() + 4), "MThd");
        // The 14-byte header chunk and the "MTrk" tag put the big-endian track length at bytes 18
        // to 21. Adding 22 must give the whole size, so one track fills the rest.
        const uint32_t trackLength =
            (midi[18] << 24) | (midi[19] << 16) | (midi[20] << 8) | midi[21];
        EXPECT_EQ(trackLength + 22, midi.size()) << piece;
        EXPECT_EQ(std::vector<uint8_t>(midi.end() - 3, midi.end()),
                  (std::vector<uint8_t>{0xFF, 0x2F, 0x00}))
            << "the track ends with its end event";

        const auto wave = SiteWave(piece);
        ASSERT_GE(wave.size(), 44u);
        EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");
        // RIFF sizes are little-endian and leave out the first 8 bytes, the tag and the size
        // itself.
        const uint32_t riff = wave[4] | (wave[5] << 8) | (wave[6] << 16) | (wave[7] << 24);
        EXPECT_EQ(riff + 8, wave.size());
    }
    EXPECT_NE(SiteMidi(0), SiteMidi(1));
    EXPECT_NE(SiteWave(0), SiteWave(2));
}

}  // namespace
