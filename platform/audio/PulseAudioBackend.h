#pragma once
// The hardware layer served by the desktop's audio server (PulseAudio, or PipeWire through
// pipewire-pulse) over libpulse. A threaded main loop mirrors the server; reads answer from
// the last snapshot under the loop lock; notifications go out only for real changes.

#include "platform/audio/AudioHardwareBackend.h"

#include <memory>

namespace audio {

// Connects to the server (PULSE_SERVER and client.conf decide which) and waits a short,
// bounded time for the first listing; without a server it answers an empty system and
// keeps trying in the background.
std::shared_ptr<AudioHardwareBackend> createPulseAudioBackend();

} // namespace audio
