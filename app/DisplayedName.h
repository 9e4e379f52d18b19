#pragma once
// A name from outside (a device's label) as the UI draws it: on one line, and with its
// direction isolated from the text around it (between U+2068 FIRST STRONG ISOLATE and U+2069
// POP DIRECTIONAL ISOLATE), so that a line break in the name cannot draw over the next row and
// a direction override in it (U+202E) cannot turn the neighbouring text around. Only the
// drawing changes: the stored name stays as it is.

#include <QString>

QString displayedName(const QString& name);

// The same name for assistive technologies, which read text and draw nothing: on one line, but
// without the isolating marks.
QString spokenName(const QString& name);
