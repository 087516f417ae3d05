// The example site: an index page whose embed plays a playlist of three animations, each with
// its music and its sound, over a tiled background, with a link to a second page at the end of
// the playlist. Everything in it is made here: the animations, the MIDI and wave files (simple
// synthesized tunes and chimes) and the background tile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SiteFile {
    std::string name;  // relative to the site's folder
    std::vector<uint8_t> bytes;
};

// Every file of the site, in a fixed order.
std::vector<SiteFile> ExampleSite();

// The parts, for tests.
std::vector<uint8_t> SiteMidi(int piece);   // 0 to 2
std::vector<uint8_t> SiteWave(int piece);   // 0 to 2
std::vector<uint8_t> SiteBackgroundTile();  // a GIF
