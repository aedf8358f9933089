#pragma once

extern "C" {
struct AVCodecContext;
struct AVStream;
}

// Opens a decoder for stream (video decoders on one thread, so pictures come out with the least
// delay); null, with a log line naming the stream's kind, when there is none or it does not open.
AVCodecContext* openMediaDecoder(const AVStream* stream);
