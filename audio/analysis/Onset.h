#pragma once

#include "audio/buffers/SampleSpan.h"

// The frame at the centre of the 10 ms window where the level of the first channel first rises
// above threshold (full scale 1) between firstFrame and endFrame, walked back to the start of the
// rise; -1 when there is none.
int findOnsetFrame(SampleSpan samples, float threshold, int firstFrame, int endFrame);
