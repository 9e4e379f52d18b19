#pragma once
// The devices one list of the menu-bar window shows, in the order it shows them. The window
// and the keyboard control both use this, so a row's digit is the digit that selects it.

#include "engine/DeviceTypes.h"
#include "store/Realm.h"

#include <vector>

// The "showDisconnectedDevices" setting (false when absent).
bool showDisconnectedDevices();

// Records having the direction, connected ones only unless showDisconnected, visible in the
// direction, by the direction's priority (ascending, ties in stored order); the user's changes
// still waiting for a held database are counted as made.
std::vector<AudioDevice> visibleDevices(const Realm& realm, DeviceType type, bool showDisconnected);
