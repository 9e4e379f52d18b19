#include "platform/audio/AudioLog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace audio {

namespace {

// Touched on the main thread only: set there, and read by the calls queued to it.
LogSink& installedSink()
{
    static LogSink sink;
    return sink;
}

} // namespace

void setLogSink(LogSink sink)
{
    installedSink() = std::move(sink);
}

void logOnMainThread(const QString& line)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [line] {
                if (const LogSink& sink = installedSink()) sink(line);
            },
            Qt::QueuedConnection);
}

} // namespace audio
