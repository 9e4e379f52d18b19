// The tavimor executable, headless (offscreen, no display), on a private audio server.

#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using testsupport::waitUntil;

TEST(TavimorHeadless, MakesTheBestRankedDevicesTheDefaultsAndPutsThemBack)
{
    testsupport::ensureCoreApplication();
    testsupport::PrivatePulseServer server;
    // Distinct names: a new device takes the rank of a known one with the same name.
    ASSERT_TRUE(server.start({QStringLiteral("module-null-sink sink_name=first_out sink_properties=device.description=One"),
                              QStringLiteral("module-null-sink sink_name=second_out sink_properties=device.description=Two"),
                              QStringLiteral("module-null-source source_name=first_in description=Three"),
                              QStringLiteral("module-null-source source_name=second_in description=Four")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("second_out")}));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("second_in")}));

    const QString home = testsupport::makeTempDir();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("TAVIMOR_AUDIO_BACKEND"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PULSE_SERVER"), server.address());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    QProcess tavimor;
    tavimor.setProcessEnvironment(env);
    tavimor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tavimor.setStandardOutputFile(home + QStringLiteral("/stdout.txt"));
    testsupport::endWithThisProgram(tavimor);
    tavimor.start(QStringLiteral(TAVIMOR_EXECUTABLE), {});
    ASSERT_TRUE(tavimor.waitForStarted());

    // A first run ranks the devices in the order the server lists them.
    EXPECT_TRUE(waitUntil([&] { return server.defaultSink() == QStringLiteral("first_out"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return server.defaultSource() == QStringLiteral("first_in"); }, 10000));

    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("second_out")}));
    EXPECT_TRUE(waitUntil([&] { return server.defaultSink() == QStringLiteral("first_out"); }, 10000))
        << "a default set by another client is put back";
    EXPECT_EQ(tavimor.state(), QProcess::Running);

    tavimor.kill();
    tavimor.waitForFinished();
    if (HasFailure()) {
        QFile output(home + QStringLiteral("/stdout.txt"));
        output.open(QIODevice::ReadOnly);
        ADD_FAILURE() << "tavimor wrote:\n" << output.readAll().toStdString();
    }
}
