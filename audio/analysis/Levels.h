#pragma once

#include <cstdint>

class SamplesBuffer;

// Root mean square of frames frames (0: the whole ring, all channels) of a ring from frame index
// frame mod the ring's frames (a frame time wraps like an index), read across the ring's end;
// -1 with a log line for a bad count or a ring without memory.
double ringRms(const SamplesBuffer& ring, int64_t frame, int frames);
