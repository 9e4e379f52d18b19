#pragma once
// The "check for updates now" action that the General and About tabs share.

#include "platform/updates/Updater.h"

class UpdateCheckAction {
public:
    explicit UpdateCheckAction(Updater& updater) : updater_(updater) {}
    // Checks at once; the updater shows the result itself.
    void operator()() const { updater_.checkForUpdates(); }

private:
    Updater& updater_;
};
