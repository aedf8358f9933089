/*
 * Lends out the wave-in device's note detector, which the device keeps owning.
 */
#include "audio/sound/DeviceAccess.h"

#include "audio/devices/WaveInDevice.h"

NotesFromWave* DeviceAccess::detector() const {
    WaveInDevice* in = waveIn();
    return in ? in->poNotesFromWave.get() : nullptr;
}
