/*
 * Builds each engine test's world. The constructor clears both stored locks, installs a fresh
 * simulated audio system as the hardware backend and opens a database in a new temporary
 * directory. Helpers then script devices on the simulation and records in the database.
 * startManager builds the manager over that database, and watchHardware must come after it because
 * the watcher is built on the manager. settle and runCycle drive update cycles, and the log
 * helpers read the messages captured since the fixture was built.
 */
#include "tests/engine/EngineFixture.h"

#include "store/Log.h"

#include <QCoreApplication>
#include <QSettings>

#include <sqlite3.h>

namespace enginetest {

AudioDevice storedDevice(const QString& uid, const QString& label, bool hasInput, bool hasOutput,
                         std::int64_t inputPriority, std::int64_t outputPriority)
{
    // Visibility follows the capability, so storedDevice("mic", "Mic", true, false, 0) is offered
    // in input and hidden in output.
    AudioDevice device = testsupport::makeDevice(uid, label, hasInput, hasOutput, inputPriority, outputPriority);
    device.isInputVisible = hasInput;
    device.isOutputVisible = hasOutput;
    return device;
}

EngineTest::EngineTest()
{
    testsupport::ensureCoreApplication();
    QSettings settings;
    // The locks live in QSettings, which outlive a test, so a lock left by an earlier test would
    // otherwise steer this one.
    settings.remove(QStringLiteral("lockedInputUid"));
    settings.remove(QStringLiteral("lockedOutputUid"));

    // Every test gets its own simulation, installed before any manager exists, so all hardware
    // reads in the test go to it.
    sim_ = std::make_shared<audio::SimulatedAudioSystem>();
    audio::setAudioHardwareBackend(sim_);

    RealmConfiguration configuration;
    // A new temporary directory per test means no record carries over from another test.
    configuration.fileURL = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    configuration.schemaVersion = 4;
    realm_ = Realm::open(configuration);
}

EngineTest::~EngineTest()
{
    // The manager is destroyed while the simulated backend is still installed; the backend is
    // unhooked only afterwards.
    manager_.reset();
    audio::setAudioHardwareBackend(nullptr);
    // Drop notifications still queued for listeners of this test.
    QCoreApplication::processEvents();
}

AudioObjectID EngineTest::addDevice(const std::string& uid, const std::string& name,
                                    const std::vector<std::uint32_t>& input, const std::vector<std::uint32_t>& output)
{
    return sim_->addDevice({uid, name, input, output, true});
}

void EngineTest::store(const AudioDevice& device)
{
    // Each call is a transaction of its own, so a record stored earlier is visible to every later
    // read.
    realm_->write([&] { realm_->add(device); });
}

void EngineTest::storeAlias(const QString& alias, const QString& original)
{
    MergedUidMapping mapping;
    mapping.aliasUid = alias;
    mapping.originalUid = original;
    // The mapping is keyed by the alias and points at the record's own UID.
    realm_->write([&] { realm_->add(mapping); });
}

std::optional<AudioDevice> EngineTest::record(const QString& uid) const
{
    return realm_->object<AudioDevice>(uid);
}

std::vector<AudioDevice> EngineTest::records() const
{
    return realm_->objects<AudioDevice>();
}

AudioDeviceManager& EngineTest::startManager()
{
    // The manager works on the database realm_ holds at this moment, so a test that replaces
    // realm_ must do so before calling this.
    manager_ = std::make_unique<AudioDeviceManager>(*realm_);
    return *manager_;
}

void EngineTest::watchHardware()
{
    watcher_ = std::make_unique<AudioDeviceWatcher>(*manager_);
    // One listener for the device list and one for each direction's default, matching the three
    // notifications a cycle can trigger.
    watcher_->setupAudioDevicesListener();
    watcher_->setupDefaultInputListener();
    watcher_->setupDefaultOutputListener();
}

void EngineTest::settle()
{
    // Also lets the device-list and default notifications queued by the cycle arrive.
    for (int round = 0; round < 3; ++round) {
        // Three rounds, because the notifications of one cycle can arm another, which must also
        // finish before the test goes on.
        ASSERT_TRUE(testsupport::waitUntil([this] { return !manager_->hasPendingUpdate(); }, 30000));
        testsupport::spinEventLoop(5);
    }
}

void EngineTest::runCycle(bool isInitialUpdate)
{
    // The device list is reconciled first, so the selection step works on refreshed records and
    // IDs.
    manager_->updateAvailableDevices(isInitialUpdate);
    manager_->updateSelectedDevices();
}

void EngineTest::failWrites()
{
    // TEMP triggers exist only on this connection; every insert or update of an AudioDevice row
    // aborts with 'disk says no', the text the tests look for in logged errors.
    const char* sql =
        "CREATE TEMP TRIGGER fail_device_insert BEFORE INSERT ON AudioDevice BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"
        "CREATE TEMP TRIGGER fail_device_update BEFORE UPDATE ON AudioDevice BEGIN SELECT RAISE(ABORT, 'disk says no'); END;";
    char* error = nullptr;
    // On failure the assertion prints SQLite's message, or nothing when it gave none.
    ASSERT_EQ(sqlite3_exec(realm_->connection(), sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

QStringList EngineTest::messagesStartingWith(const QString& prefix) const
{
    QStringList found;
    for (const QString& message : messages())
        if (message.startsWith(prefix)) found << message;
    return found;
}

void EngineTest::expectInOrder(const QStringList& expected) const
{
    const QStringList all = messages();
    qsizetype from = 0;
    for (const QString& text : expected) {
        // The search starts just past the previous match, so each text must come later in the log,
        // and a text listed twice needs two log lines.
        const qsizetype at = all.indexOf(text, from);
        ASSERT_GE(at, 0) << "missing in order: " << text.toStdString() << "\nlog:\n"
                         << all.join(QLatin1Char('\n')).toStdString();
        from = at + 1;
    }
}

} // namespace enginetest
