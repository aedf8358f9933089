#pragma once

#include <string>

// The "microphone" of the virtual sound device: NUV_VIRTUAL_MIC_WAV names a 16-bit PCM WAV file
// whose samples (mixed to mono) are added to the virtual capture, looped. Does nothing when the
// variable is unset or the back end is not the virtual device; a file that cannot be used is
// refused with a log line. Returns true when samples were handed to the device.
bool injectVirtualMicrophoneFromEnvironment();

// The same for a given file (the rate must be the device's).
bool injectVirtualMicrophone(const std::string& path);
