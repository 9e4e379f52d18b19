#include "tests/pulse/EngineOnPulse.h"

#include "platform/audio/PulseAudioBackend.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSettings>

namespace pulsetest {

EngineOnPulse::EngineOnPulse(const std::vector<KnownDevice>& known, std::optional<QString> storedOutputLock)
{
    testsupport::ensureCoreApplication();
    QSettings settings;
    settings.remove(QStringLiteral("lockedInputUid"));
    settings.remove(QStringLiteral("lockedOutputUid"));
    if (storedOutputLock) settings.setValue(QStringLiteral("lockedOutputUid"), *storedOutputLock);
    RealmConfiguration configuration;
    configuration.fileURL = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    configuration.schemaVersion = 4;
    realm_ = Realm::open(configuration);
    realm_->write([&] {
        for (const KnownDevice& k : known) {
            AudioDevice device;
            device.uid = device.label = k.uid;
            device.hasInput = device.isInputVisible = k.input;
            device.hasOutput = device.isOutputVisible = !k.input;
            (k.input ? device.inputPriority : device.outputPriority) = k.priority;
            if (k.connectedBefore) {
                device.isConnected = true;
                device.id = 1000 + std::int32_t(realm_->objects<AudioDevice>().size()); // an ID of that run
            }
            realm_->add(device);
        }
    });

    audio::setAudioHardwareBackend(audio::createPulseAudioBackend());
    manager_ = std::make_unique<AudioDeviceManager>(*realm_);
    watcher_ = std::make_unique<AudioDeviceWatcher>(*manager_);
    watcher_->setupAudioDevicesListener();
    watcher_->setupDefaultInputListener();
    watcher_->setupDefaultOutputListener();
}

EngineOnPulse::~EngineOnPulse()
{
    watcher_.reset();
    manager_.reset();
    audio::setAudioHardwareBackend(nullptr);
    QCoreApplication::processEvents(); // drops notifications still queued for this engine
}

} // namespace pulsetest
