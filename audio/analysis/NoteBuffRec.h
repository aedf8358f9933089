#pragma once

#include <cstdint>

// The kinds of note-detection record.
enum NoteRecType : int32_t {
    eInvalidRecord = 0,
    eSilenceStart = 1,
    eSilenceEnd = 2,
    ePitchStart = 3,
    ePitchChange = 4,
    ePitchEnd = 5,
    eVolume = 6,
    eNoteRecTypes = 7
};

// One note record, in the scripts' field order.
struct NoteBuffRec {
    int64_t frameTime = 0;  // wave-in frame time of the pass (iiFreeFrame - input latency - 1)
    int32_t iType = eInvalidRecord;
    int32_t iMnote = 0;  // MIDI note rounded to the nearest integer; 0 when no pitch
    double ffVol = 0.0;  // amplitude relative to full scale
    double ffPos = 0.0;  // fraction of a semitone relative to iMnote, [-0.5, 0.5)
};
