/*
 * Keeps one SettingsState for the whole process; each tab assignment is stored, then announced.
 */
#include "app/settings/SettingsState.h"

SettingsState& SettingsState::shared()
{
    static SettingsState state;
    return state;
}

void SettingsState::setActiveTab(SettingsTab tab)
{
    activeTab_ = tab;
    emit activeTabChanged(tab);
}
