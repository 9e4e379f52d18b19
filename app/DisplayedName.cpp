#include "app/DisplayedName.h"

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool breaksTheLine(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool opensAnIsolate(char16_t c)
{
    return c >= 0x2066 && c <= 0x2068;
}

} // namespace

QString spokenName(const QString& name)
{
    QString spoken;
    spoken.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (!breaksTheLine(c)) {
            spoken += QChar(c);
            continue;
        }
        if (c == u'\r' && i + 1 < name.size() && name[i + 1] == u'\n') ++i; // one break, one space
        spoken += QLatin1Char(' ');
    }
    return spoken;
}

QString displayedName(const QString& name)
{
    const QString oneLine = spokenName(name);
    QString shown;
    shown.reserve(oneLine.size() + 2);
    shown += QChar(firstStrongIsolate);
    // Isolates of the name itself are kept, but one that closes more than it opened would
    // close the isolate around it: such closers are left out, and openers left open are closed.
    int openIsolates = 0;
    for (const QChar c : oneLine) {
        if (opensAnIsolate(c.unicode())) {
            ++openIsolates;
        } else if (c.unicode() == popDirectionalIsolate) {
            if (openIsolates == 0) continue;
            --openIsolates;
        }
        shown += c;
    }
    shown += QString(openIsolates + 1, QChar(popDirectionalIsolate));
    return shown;
}
