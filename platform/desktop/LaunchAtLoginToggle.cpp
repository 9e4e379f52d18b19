/*
 * A checkbox that mirrors LaunchAtLogin::isEnabled and calls setEnabled when toggled.
 * showCurrentState blocks signals while it sets the check mark, so only the user's clicks reach
 * apply. After each apply the state is read again from disk, so a failed change shows the
 * unchanged state before the warning appears.
 */
#include "platform/desktop/LaunchAtLoginToggle.h"

#include "platform/desktop/Alerts.h"

#include <QSignalBlocker>

LaunchAtLoginToggle::LaunchAtLoginToggle(LaunchAtLogin launchAtLogin, QWidget* parent)
    : QCheckBox(tr("Launch at login"), parent), launchAtLogin_(std::move(launchAtLogin))
{
    // An entry written by another copy of the program now names this one.
    if (const std::optional<QString> error = launchAtLogin_.refresh())
        qWarning("The autostart entry could not be brought up to date: %s", qPrintable(*error));
    showCurrentState();
    connect(this, &QCheckBox::toggled, this, &LaunchAtLoginToggle::apply);
}

void LaunchAtLoginToggle::showEvent(QShowEvent* event)
{
    showCurrentState();
    QCheckBox::showEvent(event);
}

void LaunchAtLoginToggle::showCurrentState()
{
    // Without blocking, setChecked would emit toggled and call apply, which would write or remove
    // the entry again.
    const QSignalBlocker blocker(this);
    setChecked(launchAtLogin_.isEnabled());
}

void LaunchAtLoginToggle::apply(bool enabled)
{
    const std::optional<QString> error = launchAtLogin_.setEnabled(enabled);
    // The state is read back before the alert, so the box shows the real outcome whether or not
    // the change succeeded.
    showCurrentState();
    if (!error) return;
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.messageText = tr("Launch at login could not be changed");
    alert.informativeText = *error;
    runModalAlert(alert);
}
