// The layer's own log lines reach the sink that whoever set the layer up installed: on the main
// thread, which alone writes the application log, whichever thread wrote them.

#include "platform/audio/AudioLog.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

TEST(AudioLog, LinesFromAnotherThreadReachTheSinkOnTheMainThreadInOrder)
{
    QCoreApplication& app = testsupport::ensureCoreApplication();
    QStringList received;
    bool allOnMainThread = true;
    audio::setLogSink([&](const QString& line) {
        received << line;
        allOnMainThread = allOnMainThread && QThread::currentThread() == app.thread();
    });

    std::thread writer([] {
        audio::logOnMainThread(QStringLiteral("[AUDIO] - first"));
        audio::logOnMainThread(QStringLiteral("[AUDIO] - second"));
    });
    writer.join();
    EXPECT_TRUE(received.isEmpty()) << "nothing is written on the writing thread";

    EXPECT_TRUE(testsupport::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, QStringList({QStringLiteral("[AUDIO] - first"), QStringLiteral("[AUDIO] - second")}));
    EXPECT_TRUE(allOnMainThread);

    // Without a sink the lines go nowhere.
    audio::setLogSink({});
    audio::logOnMainThread(QStringLiteral("[AUDIO] - dropped"));
    testsupport::spinEventLoop(50);
    EXPECT_EQ(received.size(), 2);
}
