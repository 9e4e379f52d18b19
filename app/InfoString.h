#pragma once
// Read access to the application's bundle information (name and version set at start-up).

#include <QString>

// The value for the key ("CFBundleShortVersionString", "CFBundleName"), or "⚠️" when the
// application has no such value.
QString infoString(const QString& key);

inline QString shortVersionString() { return infoString(QStringLiteral("CFBundleShortVersionString")); }
