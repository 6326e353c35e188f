#pragma once
// The OpenAL Soft backend of the sound layer.
//
// One OpenAL device and context serve the whole process, however many sound
// devices are created (each sound component has one; earlier driving forms
// keep theirs). It opens with the first device and closes when the last
// device, buffer and duplicate are gone. A static buffer is one AL buffer,
// shared by all its duplicates; each duplicate plays on its own AL source.
// The context allows kMaxSources sources, well above the 256 channels of a
// drive.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dsound.h"

namespace rv::ds::openal {

constexpr int kMaxSources = 1024;

// Opens (or joins) the process-wide device. Fails with kErrNoDevice when
// there is no sound output.
Result createDevice(std::unique_ptr<SoundDevice>& out);

// Switches the output that the next opening of the process-wide device uses:
// OpenAL's loopback device, rendered on demand by renderLoopback, in `rate`
// samples per second and 1 or 2 channels of float samples; or the system's
// default output. Takes effect when the device is next opened.
void useLoopback(int rate, int channels);
void useDefaultOutput();

// True while the process-wide device is open.
bool deviceOpen();

// The loopback output's current rate and channel count (a primary format
// set on the device changes them).
int outputRate();
int outputChannels();

// Renders `frames` frames of the loopback device as interleaved floats in
// -1..1, whatever its sample type. Empty when no loopback device is open.
std::vector<float> renderLoopback(int frames);

}  // namespace rv::ds::openal
