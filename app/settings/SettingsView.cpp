#include "app/settings/SettingsView.h"

#include <QTabWidget>
#include <QVBoxLayout>

SettingsView::SettingsView(Updater& updater, QWidget* parent) : QWidget(parent), updater_(updater)
{
    setWindowTitle(tr("Tavimor Settings"));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->addTab(new QWidget(tabs_), tr("General"));
    tabs_->addTab(new QWidget(tabs_), tr("Devices"));
    tabs_->addTab(new QWidget(tabs_), tr("About"));
    layout->addWidget(tabs_);
    setFixedWidth(375);
}

void SettingsView::present()
{
    show();
    raise();
    activateWindow();
}
