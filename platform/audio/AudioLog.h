#pragma once
// The hardware layer's own log lines ("[AUDIO] - ..."). The layer does not know the
// application's log: whoever sets the layer up installs a sink for its lines, as the
// application installs the handler of the critical database alert.

#include <QString>

#include <functional>

namespace audio {

using LogSink = std::function<void(const QString& line)>;

// Installs the sink of the layer's lines; an empty sink drops them.
void setLogSink(LogSink sink);

// Writes the line through the installed sink. Main thread only, like the application log: the
// layer's own thread hands its lines over to the main thread first.
void log(const QString& line);

} // namespace audio
