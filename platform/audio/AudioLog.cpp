#include "platform/audio/AudioLog.h"

#include <utility>

namespace audio {

namespace {

// Set and read on the main thread only.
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

void log(const QString& line)
{
    if (const LogSink& sink = installedSink()) sink(line);
}

} // namespace audio
