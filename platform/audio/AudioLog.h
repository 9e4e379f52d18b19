#pragma once
// The hardware layer's own log lines ("[AUDIO] - ..."). The layer does not know the
// application's log: whoever sets the layer up installs a sink for its lines, as the
// application installs the handler of the critical database alert.

#include <QString>

#include <functional>

namespace audio {

using LogSink = std::function<void(const QString& line)>;

// The sink receives each line on the main thread; an empty sink drops the lines. Main thread only.
void setLogSink(LogSink sink);

// Hands the line over to the sink on the main thread; callable from any thread (the libpulse
// thread among them). Without an application object there is no main loop and the line is dropped.
void logOnMainThread(const QString& line);

} // namespace audio
