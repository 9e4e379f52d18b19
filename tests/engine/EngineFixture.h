#pragma once
// A manager on a database of its own, over a simulated audio system, with the log captured.

#include "engine/AudioDeviceManager.h"
#include "engine/AudioDeviceWatcher.h"
#include "platform/audio/SimulatedAudioSystem.h"
#include "store/Realm.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace enginetest {

// Channel layouts for scripting devices.
inline const std::vector<std::uint32_t> none{};
inline const std::vector<std::uint32_t> stereo{2};
inline const std::vector<std::uint32_t> mono{1};

AudioDevice storedDevice(const QString& uid, const QString& label, bool hasInput, bool hasOutput,
                         std::int64_t inputPriority = kNoPriority, std::int64_t outputPriority = kNoPriority);

class EngineTest : public ::testing::Test {
protected:
    EngineTest();
    ~EngineTest() override;

    AudioObjectID addDevice(const std::string& uid, const std::string& name, const std::vector<std::uint32_t>& input,
                            const std::vector<std::uint32_t>& output);
    void store(const AudioDevice& device);
    void storeAlias(const QString& alias, const QString& original);
    std::optional<AudioDevice> record(const QString& uid) const;
    std::vector<AudioDevice> records() const;

    // Creates the manager (its first cycle armed, not run).
    AudioDeviceManager& startManager();
    // Aims the three hardware listeners at the manager, as the application does at start.
    void watchHardware();
    // Runs the event loop until no cycle is armed and the publications have landed.
    void settle();
    // One full update cycle at once, as the armed cycle runs it.
    void runCycle(bool isInitialUpdate = false);

    // Makes every later write transaction on the database fail.
    void failWrites();

    // Messages logged since the test began.
    QStringList messages() const { return logs_.messages(); }
    QStringList messagesStartingWith(const QString& prefix) const;
    int count(const QString& message) const { return int(messages().count(message)); }
    // Asserts that the texts appear in the log in this order (others may lie between).
    void expectInOrder(const QStringList& expected) const;

    std::shared_ptr<audio::SimulatedAudioSystem> sim_;
    std::unique_ptr<Realm> realm_;
    std::unique_ptr<AudioDeviceManager> manager_;
    std::unique_ptr<AudioDeviceWatcher> watcher_;
    testsupport::LogCapture logs_;
};

} // namespace enginetest
