// The demo animation bundled with the player: a night landscape built up in the background, then
// a title that writes itself, spinning stars, a rainbow ribbon, a necklace of bubbles, three shapes
// morphing into one another and a comet.
#pragma once

#include "tools/nmzwriter/nmz_writer.h"

nmzwriter::File DemoAnimation();
