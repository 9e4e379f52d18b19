// Names and UIDs come from the audio server: whatever they hold, they cannot start a line of
// the log that reads as an entry of its own.

#include "tests/engine/EngineFixture.h"

namespace {

using namespace enginetest;

TEST_F(EngineTest, ADeviceNameOrUidWithLineBreaksCannotForgeLogEntries)
{
    const std::string forged = "\n[2026-01-01T00:00:00.0000] forged entry";
    addDevice("usb-evil" + forged, "Evil" + forged, stereo, stereo);
    startManager();
    runCycle(true);
    manager_->hideDevice(DeviceType::input, QString::fromStdString("usb-evil" + forged));
    manager_->forgetDevices({QString::fromStdString("usb-evil" + forged)});

    const QString text = logs_.text();
    EXPECT_TRUE(text.contains(QStringLiteral("Evil\\n[2026-01-01T00:00:00.0000] forged entry"))) << text.toStdString();
    for (const QString& line : text.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QStringLiteral("[2026-01-01T00:00:00.0000]"))) << line.toStdString();
}

} // namespace
