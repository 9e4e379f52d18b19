#pragma once
// How the store shows an alert when the application has installed none (headless, tests):
// its texts on standard error.

#include <QString>

#include <cstdio>

inline void writeAlertToStandardError(const QString& messageText, const QString& informativeText)
{
    const QByteArray text = (messageText + QLatin1Char('\n') + informativeText + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
    std::fflush(stderr);
}
