#pragma once
// The delegate handed to the updater: only gentle scheduled reminders are answered.

#include "platform/updates/Updater.h"

class UpdaterDelegate : public UpdaterDelegateBase {
public:
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
};
