#pragma once

// A frame of the run written to a PNG file, for screenshots and tests of what the scripts draw:
// with NUV_CAPTURE_PNG=<path> in the environment, frame NUV_CAPTURE_FRAME (default 10) of
// each run is read back before the buffers swap and written to the path (rows top first).
// One log line tells where it went.
void installFrameCaptureFromEnvironment();
