#pragma once
// The sound device of a machine where none opens (none present, a remote
// desktop, a container, a broken default): it plays nothing, but keeps the
// time of every sound as a device would, so that whatever waits for a sound
// to end still waits. A buffer reports playing from Play until its samples
// would have run out at its frequency, a looping buffer until Stop; the time
// is the multimedia clock's (timeGetTime), which tests step by hand. Its
// refusals of formats, volumes and frequencies are those of every backend.
#include <memory>

#include "platform/dsound.h"

namespace rv::ds {

std::unique_ptr<SoundDevice> makeNullDevice();

}  // namespace rv::ds
