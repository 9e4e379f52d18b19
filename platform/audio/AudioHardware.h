#pragma once
// The audio hardware layer the engine talks to: four property calls on audio objects,
// addressed by four-char selectors and scopes, answering with OSStatus codes. The
// active backend (the desktop's audio server or the simulated system) serves them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QObject;

using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;
using AudioObjectPropertySelector = std::uint32_t;
using AudioObjectPropertyScope = std::uint32_t;
using AudioObjectPropertyElement = std::uint32_t;

constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

constexpr OSStatus noErr = 0;
constexpr OSStatus kAudioHardwareUnspecifiedError = fourCharCode("what");
constexpr OSStatus kAudioHardwareUnknownPropertyError = fourCharCode("who?");
constexpr OSStatus kAudioHardwareBadPropertySizeError = fourCharCode("!siz");
constexpr OSStatus kAudioHardwareBadObjectError = fourCharCode("!obj");
constexpr OSStatus kAudioHardwareNotRunningError = fourCharCode("stop");
constexpr OSStatus kAudioHardwareIllegalOperationError = fourCharCode("nope");
// A default write the server took but had not applied when the layer stopped waiting for it:
// not refused, and it may still apply (a stalled session manager applies it late).
constexpr OSStatus kAudioHardwareWriteNotAppliedError = fourCharCode("!apl");

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;

constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = fourCharCode("dev#");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultInputDevice = fourCharCode("dIn ");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = fourCharCode("dOut");
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCharCode("uid ");
constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCharCode("lnam");
constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamConfiguration = fourCharCode("slay");
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsAlive = fourCharCode("livn");
// The outcome of the last default write of the direction the scope names (input or output),
// an AudioDefaultWriteOutcome. Read right after a write, it names that write: each write gets
// a number of its own, so an answer that comes for an earlier write never settles a later one
// of the same device. A layer whose audio server answers a write after the write call has
// returned settles the outcome then and announces a change of this property.
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultWriteOutcome = fourCharCode("dWr?");

constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCharCode("inpt");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCharCode("outp");
constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector = 0;
    AudioObjectPropertyScope mScope = kAudioObjectPropertyScopeGlobal;
    AudioObjectPropertyElement mElement = kAudioObjectPropertyElementMain;
    bool operator==(const AudioObjectPropertyAddress&) const = default;
};

// Stream layout: a count followed by that many buffers (variable length, as the layer returns it).
struct AudioBuffer {
    std::uint32_t mNumberChannels = 0;
    std::uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};
struct AudioBufferList {
    std::uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[1];
};
constexpr std::uint32_t audioBufferListSize(std::uint32_t buffers)
{
    return std::uint32_t(offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (buffers == 0 ? 1 : buffers));
}

struct AudioDefaultWriteOutcome {
    AudioObjectID device = kAudioObjectUnknown; // the device the last write asked for
    OSStatus status = noErr;                    // its outcome, once settled
    std::uint32_t settled = 1;                  // 0 while the server has not answered yet
    std::uint32_t write = 0;                    // which write: numbered from 1 in the order made; 0 before any
};

// String properties come back as one pointer-sized slot holding a string object that the
// caller owns: copy the text with AudioStringCopyUTF8, then AudioStringRelease it.
struct AudioString;
using AudioStringRef = const AudioString*;
AudioStringRef AudioStringCreate(std::string_view utf8);
std::string AudioStringCopyUTF8(AudioStringRef string);
void AudioStringRelease(AudioStringRef string);

using AudioObjectPropertyListenerBlock =
    std::function<void(std::uint32_t inNumberAddresses, const AudioObjectPropertyAddress* inAddresses)>;

// A dispatch queue is the thread of a QObject; notifications are queued to it.
using DispatchQueue = QObject*;
DispatchQueue mainDispatchQueue();

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        std::uint32_t inQualifierDataSize, const void* inQualifierData,
                                        std::uint32_t* outDataSize);
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    std::uint32_t inQualifierDataSize, const void* inQualifierData,
                                    std::uint32_t* ioDataSize, void* outData);
OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    std::uint32_t inQualifierDataSize, const void* inQualifierData,
                                    std::uint32_t inDataSize, const void* inData);
OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                             DispatchQueue inDispatchQueue, AudioObjectPropertyListenerBlock inListener);

namespace audio {

class AudioHardwareBackend;

// The backend serving the four calls. Chosen once at start; tests install their own.
void setAudioHardwareBackend(std::shared_ptr<AudioHardwareBackend> backend);
std::shared_ptr<AudioHardwareBackend> audioHardwareBackend();

// TAVIMOR_AUDIO_BACKEND=simulated gives the simulated system with a few devices;
// anything else (or unset) the desktop's audio server through libpulse.
std::shared_ptr<AudioHardwareBackend> createBackendFromEnvironment();

} // namespace audio
