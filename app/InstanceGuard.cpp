#include "app/InstanceGuard.h"

#include "store/Log.h"
#include "store/RealmService.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// How long a second start waits for the running instance's answer; it ends within a second.
constexpr int kOpenWindowRequestTimeoutMs = 700;

bool isHeldByAnother(const std::unique_ptr<single_instance::InstanceLock>& lock)
{
    return lock && !lock->isHeld() && lock->problem().isEmpty();
}

} // namespace

InstanceGuard::InstanceGuard() : folder_(single_instance::prepareFolder())
{
    if (folder_.path) lock_ = std::make_unique<single_instance::InstanceLock>(*folder_.path);
    if (isHeldByAnother(lock_)) return; // the running one answers through the folder
    // The lock beside the database guards it whatever became of the folder: a folder that
    // cannot be made safe (a planted link) must not let a second engine run on the database.
    databaseLock_ = std::make_unique<single_instance::InstanceLock>(QFileInfo(defaultRealmPath()).absolutePath());
    if (lock_ && lock_->isHeld() && !isHeldByAnother(databaseLock_))
        server_ = std::make_unique<single_instance::InstanceServer>(*folder_.path);
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::anotherInstanceRuns() const
{
    return isHeldByAnother(lock_) || isHeldByAnother(databaseLock_);
}

void InstanceGuard::handOverToRunningInstance() const
{
    // Only a running one that holds the folder's lock listens there.
    const bool opened = isHeldByAnother(lock_) &&
                        single_instance::requestOpenWindow(*folder_.path, kOpenWindowRequestTimeoutMs);
    std::fputs(opened ? "Tavimor is already running; its menu-bar window has been opened.\n"
                      : "Tavimor is already running.\n",
               stdout);
    std::fflush(stdout);
}

void InstanceGuard::serve(const std::function<void()>& openWindow)
{
    if (!server_) {
        const QString problem = folder_.path ? lock_->problem() : folder_.problem;
        if (databaseLock_->isHeld())
            log(QStringLiteral("⚠️ A second start of Tavimor ends at once but cannot open this one's window: ") + problem);
        else
            log(QStringLiteral("⚠️ A second start of Tavimor cannot be recognised: ") + problem + QStringLiteral("; ") +
                databaseLock_->problem());
        return;
    }
    if (!server_->isListening()) {
        log(QStringLiteral("⚠️ A second start of Tavimor cannot reach this one: ") + server_->errorString());
        return;
    }
    QObject::connect(server_.get(), &single_instance::InstanceServer::openWindowRequested, [openWindow] {
        log(QStringLiteral("INFO - Tavimor was started again: opening the menu-bar window"));
        openWindow();
    });
}
