#pragma once
// How soon the connection to the audio server is tried again after it ended before the
// server's devices were listed. A server can accept the connection and still fail every
// listing (one device whose description is too large for the protocol makes the server end
// the connection), so trying at a fixed delay would make a connection, a failure and its log
// lines at that rate for as long as the device stays. The delay doubles from firstDelay up to
// maxDelay with each such failure in a row; a listing that gets through starts it over.
// Which of the failures are worth a log line is decided here too: the first, the second,
// then every time their count reaches a power of two, so the lines grow with the logarithm
// of the attempts.

#include <chrono>

namespace audio {

class ReconnectBackoff {
public:
    ReconnectBackoff(std::chrono::milliseconds firstDelay, std::chrono::milliseconds maxDelay)
        : firstDelay_(firstDelay), maxDelay_(maxDelay), nextDelay_(firstDelay)
    {
    }

    // A connection ended before its listing: counts it and answers the delay before the next.
    std::chrono::milliseconds listingFailed();
    // A listing got through.
    void listed();

    long long failuresInARow() const { return failures_; }
    // Whether the failure last counted deserves a log line.
    bool isWorthReporting() const;

private:
    std::chrono::milliseconds firstDelay_;
    std::chrono::milliseconds maxDelay_;
    std::chrono::milliseconds nextDelay_;
    long long failures_ = 0;
};

} // namespace audio
