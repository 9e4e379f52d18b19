/*
 * Builds the engine the pulse tests run against. The known devices become stored device records.
 * The input and output locks are written to the application's settings, or cleared from them. A
 * fresh database in a temporary folder receives all records in one write. Then the log sink and
 * the libpulse backend are installed, and only after that are the manager (over the filled
 * database) and the watcher (over the manager) created, followed by its three listeners. Teardown
 * undoes this in reverse and then drains the event loop.
 */
#include "tests/pulse/EngineOnPulse.h"

#include "platform/audio/AudioLog.h"
#include "platform/audio/PulseAudioServerBackend.h"
#include "store/Log.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSettings>

namespace pulsetest {

namespace {

StoredState storedStateOf(const std::vector<KnownDevice>& known, std::optional<QString> storedOutputLock)
{
    StoredState stored;
    stored.lockedOutputUid = std::move(storedOutputLock);
    for (const KnownDevice& k : known) {
        AudioDevice device;
        device.uid = device.label = k.uid;
        device.hasInput = device.isInputVisible = k.input;
        // Each known device has exactly one direction, visible in it, and its priority goes only
        // to that direction's field.
        device.hasOutput = device.isOutputVisible = !k.input;
        (k.input ? device.inputPriority : device.outputPriority) = k.priority;
        if (k.connectedBefore) {
            device.isConnected = true;
            // IDs count up from 1000 by position in the list, so the third known device, if
            // connected before, gets 1002.
            device.id = 1000 + std::int32_t(stored.devices.size()); // an ID of that run
        }
        stored.devices.push_back(device);
    }
    return stored;
}

void storeLock(const QString& key, const std::optional<QString>& uid)
{
    QSettings settings;
    // An unset lock removes the key, so a lock left in the settings by an earlier run does not
    // carry over.
    if (uid)
        settings.setValue(key, *uid);
    else
        settings.remove(key);
}

} // namespace

EngineOnPulse::EngineOnPulse(const std::vector<KnownDevice>& known, std::optional<QString> storedOutputLock)
    : EngineOnPulse(storedStateOf(known, std::move(storedOutputLock)))
{
}

EngineOnPulse::EngineOnPulse(const StoredState& stored)
{
    testsupport::ensureCoreApplication();
    storeLock(QStringLiteral("lockedInputUid"), stored.lockedInputUid);
    storeLock(QStringLiteral("lockedOutputUid"), stored.lockedOutputUid);
    RealmConfiguration configuration;
    configuration.fileURL = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    configuration.schemaVersion = 4;
    realm_ = Realm::open(configuration);
    realm_->write([&] {
        for (const AudioDevice& device : stored.devices) realm_->add(device);
    });

    audio::setLogSink([](const QString& line) { log(line); }); // as the application does
    audio::setAudioHardwareBackend(audio::createPulseAudioBackend());
    // Created only after the write above, so the manager starts on a database that already holds
    // the stored devices.
    manager_ = std::make_unique<AudioDeviceManager>(*realm_);
    watcher_ = std::make_unique<AudioDeviceWatcher>(*manager_);
    watcher_->setupAudioDevicesListener();
    watcher_->setupDefaultInputListener();
    watcher_->setupDefaultOutputListener();
}

EngineOnPulse::~EngineOnPulse()
{
    // Reverse of the order of creation: the watcher, built on the manager, goes before it, and the
    // backend is removed only after both.
    watcher_.reset();
    manager_.reset();
    audio::setAudioHardwareBackend(nullptr);
    QCoreApplication::processEvents(); // drops notifications still queued for this engine
}

} // namespace pulsetest
