/*
 * Parses desktop entry text line by line into the keys of one group, then turns single values into
 * booleans, strings or lists. desktopFileString and desktopFileList share one escape reader. The
 * only difference between them is whether an unescaped ';' splits the value into items.
 */
#include "platform/desktop/DesktopFile.h"

QHash<QString, QString> desktopFileGroup(const QByteArray& text, const QString& group)
{
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    QHash<QString, QString> keys;
    bool inGroup = false;
    // Each line is decoded as UTF-8 and trimmed, so indented keys and a carriage return before the
    // newline are ignored.
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any header changes membership: keys after another group's header are dropped, and a
            // repeated header of this group starts collecting again.
            inGroup = line == header;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 rejects lines with no '=' and lines that start with '='. Only the first '='
        // splits, so "Exec=a=b" gives the value "a=b", and insert lets a later duplicate replace
        // an earlier one.
        if (inGroup && equals > 0) keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

std::optional<bool> desktopFileBoolean(const QString& value)
{
    if (value == QLatin1String("true") || value == QLatin1String("1")) return true;
    if (value == QLatin1String("false") || value == QLatin1String("0")) return false;
    // The match is case-sensitive, so "True" gives no value.
    return std::nullopt;
}

namespace {

// Reads the escapes of one value; a ";" that is no escape ends an item when items are wanted.
QStringList unescaped(const QString& value, bool splitsItems)
{
    QStringList items;
    QString item;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the end fails this test and is kept as an ordinary character.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar escaped = value.at(++i);
            switch (escaped.unicode()) {
            case 's': item += QLatin1Char(' '); break;
            case 'n': item += QLatin1Char('\n'); break;
            case 't': item += QLatin1Char('\t'); break;
            case 'r': item += QLatin1Char('\r'); break;
            default: item += escaped; break; // \\ and \;
            }
        } else if (splitsItems && c == QLatin1Char(';')) {
            items << item;
            item.clear();
        } else {
            item += c;
        }
    }
    // For lists, an empty last item is dropped, so "a;b;" and "a;b" both give two items and ""
    // gives none. An empty item in the middle, as in "a;;b", is kept.
    if (!item.isEmpty() || !splitsItems) items << item;
    return items;
}

} // namespace

QString desktopFileString(const QString& value)
{
    // Without splitting, exactly one item is always appended, even for an empty value, so
    // constFirst always has an element.
    return unescaped(value, false).constFirst();
}

QStringList desktopFileList(const QString& value)
{
    return unescaped(value, true);
}
