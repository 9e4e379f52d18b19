#pragma once
#include <QCoreApplication>

// Names the application for its folders: data (database, log) in ~/.local/share/Tavimor and
// settings in ~/.config/Tavimor/Tavimor.conf. QStandardPaths builds the data folder from the
// organisation *name* (left empty), QSettings falls back to the organisation *domain*.
inline void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QStringLiteral("Tavimor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavimor"));
}
