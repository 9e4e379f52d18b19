#include "platform/desktop/DesktopFile.h"

QHash<QString, QString> desktopFileGroup(const QByteArray& text, const QString& group)
{
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == header;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0) keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

std::optional<bool> desktopFileBoolean(const QString& value)
{
    if (value == QLatin1String("true") || value == QLatin1String("1")) return true;
    if (value == QLatin1String("false") || value == QLatin1String("0")) return false;
    return std::nullopt;
}
