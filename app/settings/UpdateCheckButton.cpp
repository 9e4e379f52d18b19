/*
 * A click starts the updater's check; checkingChanged then swaps the label and disables the button
 * until the check ends.
 */
#include "app/settings/UpdateCheckButton.h"

#include "platform/updates/Updater.h"

UpdateCheckButton::UpdateCheckButton(const QString& title, Updater& updater, QWidget* parent)
    : QPushButton(title, parent), title_(title)
{
    connect(this, &QPushButton::clicked, &updater, &Updater::checkForUpdates);
    connect(&updater, &Updater::checkingChanged, this, &UpdateCheckButton::showChecking);
    // Matches a check already under way when the button is made.
    showChecking(updater.isChecking());
}

QString UpdateCheckButton::checkingTitle()
{
    return tr("Checking for Updates…");
}

void UpdateCheckButton::showChecking(bool checking)
{
    setText(checking ? checkingTitle() : title_);
    setEnabled(!checking);
}
