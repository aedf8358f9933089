#pragma once

#include "bindings/NuvModule.h"

// The note reader of getNextNoteBuffRec for real SoundObjects (the note detector of the
// facade's wave-in device); the program installs it with setNuvNoteRecordReader.
bool readSoundObjectNoteRecord(void* soundObject, NuvNoteRecord* record);
