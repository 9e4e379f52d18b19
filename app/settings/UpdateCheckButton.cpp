#include "app/settings/UpdateCheckButton.h"

#include "app/UpdateCheckAction.h"

UpdateCheckButton::UpdateCheckButton(const QString& title, Updater& updater, QWidget* parent)
    : QPushButton(title, parent), title_(title)
{
    connect(this, &QPushButton::clicked, this, [&updater] { UpdateCheckAction{updater}(); });
    connect(&updater, &Updater::checkingChanged, this, &UpdateCheckButton::showChecking);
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
