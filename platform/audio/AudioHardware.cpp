/*
 * Gives the layer's string objects a home on the heap and forwards the four property calls to the
 * backend installed with setAudioHardwareBackend(). The backend pointer is shared under a mutex,
 * and each call copies it once, so a backend replaced meanwhile stays alive until the call
 * returns. Each call answers kAudioHardwareNotRunningError when no backend is installed and
 * kAudioHardwareIllegalOperationError for a call it cannot take; otherwise it returns the
 * backend's own status.
 */
#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioHardwareBackend.h"

#include <QCoreApplication>

#include <atomic>
#include <cstring>
#include <mutex>

struct AudioString {
    std::string text;
};

AudioStringRef AudioStringCreate(std::string_view utf8)
{
    // Paired with AudioStringRelease, which deletes it.
    return new AudioString{std::string(utf8)}; // owned by the caller of the property read
}

std::string AudioStringCopyUTF8(AudioStringRef string)
{
    // A null string reads as empty text.
    return string ? string->text : std::string();
}

void AudioStringRelease(AudioStringRef string)
{
    delete string;
}

DispatchQueue mainDispatchQueue()
{
    // The application object's thread serves as the main queue.
    return QCoreApplication::instance();
}

namespace audio {
namespace {
std::mutex backendMutex;
std::shared_ptr<AudioHardwareBackend> currentBackend;
} // namespace

void setAudioHardwareBackend(std::shared_ptr<AudioHardwareBackend> backend)
{
    std::lock_guard lock(backendMutex);
    currentBackend = std::move(backend);
}

std::shared_ptr<AudioHardwareBackend> audioHardwareBackend()
{
    std::lock_guard lock(backendMutex);
    return currentBackend;
}
} // namespace audio

namespace {
// No property here takes qualifier data: any size or pointer given for one makes the call illegal,
// as does a null address.
bool validCall(const AudioObjectPropertyAddress* address, std::uint32_t qualifierSize, const void* qualifier)
{
    return address && qualifierSize == 0 && qualifier == nullptr;
}
} // namespace

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        std::uint32_t inQualifierDataSize, const void* inQualifierData,
                                        std::uint32_t* outDataSize)
{
    auto backend = audio::audioHardwareBackend();
    if (!backend) return kAudioHardwareNotRunningError;
    if (!validCall(inAddress, inQualifierDataSize, inQualifierData) || !outDataSize)
        return kAudioHardwareIllegalOperationError;
    return backend->getPropertyDataSize(inObjectID, *inAddress, *outDataSize);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    std::uint32_t inQualifierDataSize, const void* inQualifierData,
                                    std::uint32_t* ioDataSize, void* outData)
{
    auto backend = audio::audioHardwareBackend();
    if (!backend) return kAudioHardwareNotRunningError;
    if (!validCall(inAddress, inQualifierDataSize, inQualifierData) || !ioDataSize || !outData)
        return kAudioHardwareIllegalOperationError;
    // ioDataSize carries the buffer's capacity in and is passed on by reference, so whatever size
    // the backend sets is what the caller sees.
    return backend->getPropertyData(inObjectID, *inAddress, *ioDataSize, outData);
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    std::uint32_t inQualifierDataSize, const void* inQualifierData,
                                    std::uint32_t inDataSize, const void* inData)
{
    auto backend = audio::audioHardwareBackend();
    if (!backend) return kAudioHardwareNotRunningError;
    // Data is required even when inDataSize is zero.
    if (!validCall(inAddress, inQualifierDataSize, inQualifierData) || !inData)
        return kAudioHardwareIllegalOperationError;
    return backend->setPropertyData(inObjectID, *inAddress, inDataSize, inData);
}

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                             DispatchQueue inDispatchQueue, AudioObjectPropertyListenerBlock inListener)
{
    auto backend = audio::audioHardwareBackend();
    if (!backend) return kAudioHardwareNotRunningError;
    // An empty listener function is refused; the queue is passed on as given.
    if (!inAddress || !inListener) return kAudioHardwareIllegalOperationError;
    return backend->addPropertyListener(inObjectID, *inAddress, inDispatchQueue, std::move(inListener));
}
