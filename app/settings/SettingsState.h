#pragma once
// Which tab the settings window shows. Kept for the run only, so reopening the window shows
// the tab chosen last; every launch starts on General.

#include <QObject>

enum class SettingsTab { general, device, about };

class SettingsState : public QObject {
    Q_OBJECT
public:
    static SettingsState& shared();

    SettingsTab activeTab() const { return activeTab_; }
    // Emits activeTabChanged on every assignment.
    void setActiveTab(SettingsTab tab);

signals:
    void activeTabChanged(SettingsTab tab);

private:
    SettingsState() = default;
    SettingsTab activeTab_ = SettingsTab::general;
};
