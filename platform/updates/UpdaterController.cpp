/*
 * Owns one FeedUpdater, created with the controller, started at once when startingUpdater is true,
 * and handed out as its Updater interface.
 */
#include "platform/updates/FeedUpdater.h"

UpdaterController::UpdaterController(bool startingUpdater, UpdaterDelegateBase* /*updaterDelegate*/,
                                     UpdaterDelegateBase* /*userDriverDelegate*/, QObject* parent)
    : QObject(parent), updater_(std::make_unique<FeedUpdater>())
{
    if (startingUpdater) startUpdater();
}

UpdaterController::~UpdaterController() = default;

Updater& UpdaterController::updater() const
{
    return *updater_;
}

void UpdaterController::startUpdater()
{
    updater_->start();
}
