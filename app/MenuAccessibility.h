#pragma once
// What assistive technologies see of the menu-bar window. Its widgets draw themselves, so Qt
// alone would show them as unnamed fillers: here each gets the role, name, state and actions
// of what it shows (the window, its texts and separators, the lists of devices, each device's
// row with whether it is the default and locked, the symbols and the footer rows). The
// settings window, a plain widget to Qt, is announced as the window it is.

// Installs the accessibility factory for those widgets; calls after the first do nothing.
void installMenuAccessibility();
