/*
 * Chooses the audio backend at startup: the simulated system with demo devices when the
 * environment variable says "simulated", otherwise the server-backed one.
 */
#include "platform/audio/AudioHardware.h"
#include "platform/audio/PulseAudioServerBackend.h"
#include "platform/audio/SimulatedAudioSystem.h"

#include <cstdlib>
#include <string_view>

namespace audio {

std::shared_ptr<AudioHardwareBackend> createBackendFromEnvironment()
{
    const char* choice = std::getenv("TAVIMOR_AUDIO_BACKEND");
    if (choice && std::string_view(choice) == "simulated") return SimulatedAudioSystem::withDemoDevices();
    return createPulseAudioBackend();
}

} // namespace audio
