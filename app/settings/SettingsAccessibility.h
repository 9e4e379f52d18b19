#pragma once
// What assistive technologies see of the settings window's own controls. Qt's own table
// interface leaves the cells' widgets out of the tree and gives every cell a "Toggle" action
// that only selects its row, so the device table's Visible switches could be neither reached
// nor used. Here the table keeps its rows, columns, headers and selection, and the Visible cell
// of a row is a checkable cell holding its switch, with the switch's state; "Toggle" on the
// cell or on a switch does what a click on the switch does (Qt's button interface would flip
// the switch without telling anyone). The table offers "Forget..." for the selected rows, as
// its context menu does. What a drag does is there too: each cell, and the table for its one
// selected row, offers "Move Up" and "Move Down" where the row can go, handing the new order
// to the owner as a drop does.

// Installs the accessibility factory for those controls; calls after the first do nothing.
void installSettingsAccessibility();
