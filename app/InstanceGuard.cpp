#include "app/InstanceGuard.h"

#include "store/Log.h"

#include <cstdio>

namespace {

// How long a second start waits for the running instance's answer; it ends within a second.
constexpr int kOpenWindowRequestTimeoutMs = 700;

} // namespace

InstanceGuard::InstanceGuard() : folder_(single_instance::prepareFolder())
{
    if (folder_.path) lock_ = std::make_unique<single_instance::InstanceLock>(*folder_.path);
    if (lock_ && lock_->isHeld()) server_ = std::make_unique<single_instance::InstanceServer>(*folder_.path);
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::anotherInstanceRuns() const
{
    return lock_ && !lock_->isHeld() && lock_->problem().isEmpty();
}

void InstanceGuard::handOverToRunningInstance() const
{
    const bool opened = single_instance::requestOpenWindow(*folder_.path, kOpenWindowRequestTimeoutMs);
    std::fputs(opened ? "Tavimor is already running; its menu-bar window has been opened.\n"
                      : "Tavimor is already running.\n",
               stdout);
    std::fflush(stdout);
}

void InstanceGuard::serve(const std::function<void()>& openWindow)
{
    if (!server_) {
        log(QStringLiteral("⚠️ A second start of Tavimor cannot be recognised: ") +
            (folder_.path ? lock_->problem() : folder_.problem));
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
