#pragma once
// Reading an update feed. Atom: each <entry> names a version and links its download
// (<link rel="enclosure" href=...>, else the entry's alternate link). RSS: each <item> names
// a version and links its download (<enclosure url=...>, else <link>). The version is the
// text of a <version> element when there is one (any namespace), else the last word of the
// title that reads as a version number ("Tavimor 1.2.0"). The newest version wins.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <variant>

// A feed's item whose version or download link is longer than these is refused: a version is
// short, and what the feed says is stored in the settings and shown whole in alerts.
inline constexpr qsizetype maxVersionTextLength = 64;
inline constexpr qsizetype maxDownloadLinkLength = 2048;

struct UpdateItem {
    QVersionNumber version;
    QString versionText;
    QUrl downloadUrl;
};

struct FeedError {
    QString message;
};

using FeedParseResult = std::variant<UpdateItem, FeedError>;

// baseUrl resolves relative links (the feed's own address).
FeedParseResult parseUpdateFeed(const QByteArray& xml, const QUrl& baseUrl);

// Only https, or plain http to this machine, may carry a feed or a download.
bool isAllowedUpdateUrl(const QUrl& url);

// A file name for the download that cannot leave the folder it is written to: the last path
// segment of the link with every character outside [A-Za-z0-9._+-] replaced, no leading dot,
// and a fallback built from the version when nothing usable is left.
QString safeDownloadFileName(const QUrl& downloadUrl, const QString& versionText);
