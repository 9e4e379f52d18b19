/*
 * Counts failed listings in a row and doubles the delay up to maxDelay; a listing that gets
 * through resets both.
 */
#include "platform/audio/ReconnectBackoff.h"

#include <algorithm>

namespace audio {

std::chrono::milliseconds ReconnectBackoff::listingFailed()
{
    ++failures_;
    // The delay answered is the one before doubling, so the first failure waits firstDelay.
    const std::chrono::milliseconds delay = nextDelay_;
    nextDelay_ = std::min(nextDelay_ * 2, maxDelay_);
    return delay;
}

void ReconnectBackoff::listed()
{
    failures_ = 0;
    nextDelay_ = firstDelay_;
}

bool ReconnectBackoff::isWorthReporting() const
{
    // n & (n - 1) is zero only for a power of two: counts 1, 2, 4 and 8 report, 3, 5 and 6 do not.
    return failures_ > 0 && (failures_ & (failures_ - 1)) == 0;
}

} // namespace audio
