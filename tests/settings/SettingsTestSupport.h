#pragma once
// Helpers of the settings tests: a QApplication, alerts captured instead of shown, a private
// database, a fake updater.

#include "platform/desktop/Alerts.h"
#include "platform/updates/Updater.h"
#include "store/Realm.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace settingstest {

// The QApplication of the test program (offscreen), with the private test folders.
QApplication& ensureApplication();

// A first base class for fixtures that hold widgets: the application exists before the
// fixture's other bases and members.
struct WithApplication {
    WithApplication() { ensureApplication(); }
};

class ApplicationTest : private WithApplication, public testing::Test {};

// Records every alert while alive and answers with the chosen button.
class AlertRecorder {
public:
    explicit AlertRecorder(int answer = 0);
    ~AlertRecorder();
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    void answerWith(int button) { answer_ = button; }
    const QList<AlertRequest>& alerts() const { return alerts_; }

private:
    QList<AlertRequest> alerts_;
    int answer_;
};

// The alert as the desktop shows it, after Escape (or else its close button) was used on it.
std::unique_ptr<QMessageBox> dismissAlert(const AlertRequest& request, bool byEscape);

// A dark palette like a desktop's dark appearance.
QPalette darkPalette();

// A fresh database in its own folder.
std::unique_ptr<Realm> openTestRealm();

// Remembers its two settings and counts the user-driven checks.
class FakeUpdater : public Updater {
public:
    FakeUpdater(bool checks, bool downloads) : checks_(checks), downloads_(downloads) {}
    bool automaticallyChecksForUpdates() const override { return checks_; }
    void setAutomaticallyChecksForUpdates(bool enabled) override { checks_ = enabled; }
    bool automaticallyDownloadsUpdates() const override { return downloads_; }
    void setAutomaticallyDownloadsUpdates(bool enabled) override { downloads_ = enabled; }
    void checkForUpdates() override { ++checks; }
    void setCheckingForTest(bool checking) { setChecking(checking); }

    int checks = 0;

private:
    bool checks_;
    bool downloads_;
};

} // namespace settingstest
