// Streams: every file reaches the player as a browser stream delivered as a local file. The data
// that flows through the write calls is accepted and dropped; the finished file goes to the
// dispatcher, which loads or plays it by its extension.
#pragma once

#include <cstdint>

#include "platform/npapi/npapi.h"

// Asks for the stream as a local file and keeps its URL as the base of later requests; until the
// first animation has arrived, the stream names entry 0 of the animation playlist.
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                      uint16_t* stype);
int32_t NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
// Any end of a stream answers an outstanding request for the next animation.
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
// The stream's local file: handed to the dispatcher; a new animation hides the window until the
// tick has laid it out again.
void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);

// Names entry 0 of the animation playlist after the file part of the latest stream's URL (its
// first 31 characters) and starts the playlist there. Returns 0, or -1 when the URL has no "/"
// or "\".
int16_t TakeAnimationNameFromUrl();
