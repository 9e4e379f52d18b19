/*
 * Maps the version and name keys to QCoreApplication's values; other keys, or empty values, give
 * "⚠️".
 */
#include "app/InfoString.h"

#include <QCoreApplication>

QString infoString(const QString& key)
{
    QString value;
    if (key == QLatin1String("CFBundleShortVersionString")) value = QCoreApplication::applicationVersion();
    else if (key == QLatin1String("CFBundleName")) value = QCoreApplication::applicationName();
    return value.isEmpty() ? QStringLiteral("⚠️") : value;
}
