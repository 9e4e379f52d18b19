#pragma once
// One Tavimor per user, as the start-up sees it: the first start holds the lock and answers
// later starts; a later start hands over to it and ends. The first start also holds a lock
// beside the database, so that no second engine runs on it even when the lock's folder
// cannot be used.

#include "platform/desktop/SingleInstance.h"

#include <functional>
#include <memory>

class InstanceGuard {
public:
    // Takes the lock when it is free, and then listens at once: a later start that comes while
    // this one is still starting up is answered as soon as the main loop runs.
    InstanceGuard();
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    bool anotherInstanceRuns() const;
    // Asks the running instance to open its window and says so in one line on standard output.
    void handOverToRunningInstance() const;
    // Answers later starts (openWindow runs on the main thread for each), or logs why it cannot.
    void serve(const std::function<void()>& openWindow);

private:
    single_instance::Folder folder_;
    std::unique_ptr<single_instance::InstanceLock> lock_;
    // "tavimor.lock" beside the database; taken unless another instance holds lock_.
    std::unique_ptr<single_instance::InstanceLock> databaseLock_;
    std::unique_ptr<single_instance::InstanceServer> server_;
};
