/*
 * Turns an Atom or RSS update feed into its newest UpdateItem. FeedReader walks the XML and
 * collects each entry's version, title and links. itemFrom turns an entry into a version and an
 * absolute download address, or drops it, and parseUpdateFeed keeps the highest version. Entries
 * without a readable version or a link are skipped, and the feed fails only when none is left or
 * the XML is bad. isAllowedUpdateUrl and safeDownloadFileName are the address and file-name tests
 * the updater and the downloader also use.
 */
#include "platform/updates/UpdateFeed.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QStringList>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UpdateFeed", text);
}

// One <entry> or <item> as read.
struct FeedEntry {
    QString versionElement;
    QString title;
    QUrl enclosure;
    QUrl alternate;
};

// The whole trimmed text must be the version: "1.4.2" passes, while "1.4.2-beta" stops parsing at
// index 5 of 10 and is rejected. versionText is written only on success.
std::optional<QVersionNumber> versionFrom(const QString& text, QString& versionText)
{
    qsizetype suffix = 0;
    const QString trimmed = text.trimmed();
    if (trimmed.size() > maxVersionTextLength) return std::nullopt;
    const QVersionNumber version = QVersionNumber::fromString(trimmed, &suffix);
    if (version.isNull() || suffix != trimmed.size()) return std::nullopt;
    versionText = trimmed;
    return version;
}

std::optional<UpdateItem> itemFrom(const FeedEntry& entry, const QUrl& baseUrl)
{
    UpdateItem item;
    std::optional<QVersionNumber> version;
    // A version element wins over the title; otherwise the title's last word is used, minus a
    // leading v, so "Release v2.1" gives 2.1.
    if (!entry.versionElement.isEmpty()) {
        version = versionFrom(entry.versionElement, item.versionText);
    } else {
        const QStringList words = entry.title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!words.isEmpty()) {
            QString word = words.last();
            if (word.startsWith(QLatin1Char('v')) || word.startsWith(QLatin1Char('V'))) word.remove(0, 1);
            version = versionFrom(word, item.versionText);
        }
    }
    // An enclosure is preferred over the page link. A relative path resolves against the feed's
    // own address, and the length cap applies to the resolved form.
    const QUrl link = entry.enclosure.isEmpty() ? entry.alternate : entry.enclosure;
    if (!version || link.isEmpty()) return std::nullopt;
    item.version = *version;
    item.downloadUrl = baseUrl.resolved(link);
    if (item.downloadUrl.toString().size() > maxDownloadLinkLength) return std::nullopt;
    return item;
}

class FeedReader {
public:
    explicit FeedReader(const QByteArray& xml) : xml_(xml) {}

    // The entries, or an error text.
    std::variant<std::vector<FeedEntry>, FeedError> read()
    {
        // Input without a first start element, such as an empty body, fails here. An Atom feed
        // root holds entry elements; an RSS root holds item elements inside channel.
        if (!xml_.readNextStartElement()) return error(tr("The update feed is empty or not XML."));
        const QStringView root = xml_.name();
        if (root == u"feed")
            readContainer(u"entry");
        else if (root == u"rss")
            readRss();
        else
            return error(tr("The update feed is neither Atom nor RSS."));
        // A parse error found anywhere, even after some entries were read, discards them all.
        if (xml_.hasError()) return error(tr("The update feed is malformed: %1").arg(xml_.errorString()));
        return std::move(entries_);
    }

private:
    static std::variant<std::vector<FeedEntry>, FeedError> error(const QString& message)
    {
        return FeedError{message};
    }

    void readRss()
    {
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"channel")
                readContainer(u"item");
            else
                xml_.skipCurrentElement();
        }
    }

    // The children of a <feed> or <channel>: entries of the given name, everything else skipped.
    void readContainer(QStringView entryName)
    {
        while (xml_.readNextStartElement()) {
            if (xml_.name() == entryName)
                entries_.push_back(readEntry());
            else
                xml_.skipCurrentElement();
        }
    }

    FeedEntry readEntry()
    {
        FeedEntry entry;
        while (xml_.readNextStartElement()) {
            const QStringView name = xml_.name();
            // Attributes are copied before readElementText or skipCurrentElement move the reader
            // past this element.
            const QXmlStreamAttributes attributes = xml_.attributes();
            if (name == u"version") {
                entry.versionElement = xml_.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (name == u"title") {
                entry.title = xml_.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            } else if (name == u"enclosure") {
                // Only the first enclosure of an entry is kept.
                if (entry.enclosure.isEmpty()) entry.enclosure = QUrl(attributes.value(QStringLiteral("url")).toString().trimmed());
                xml_.skipCurrentElement();
            } else if (name == u"link") {
                readLink(entry, attributes);
            } else {
                xml_.skipCurrentElement();
            }
        }
        return entry;
    }

    void readLink(FeedEntry& entry, const QXmlStreamAttributes& attributes)
    {
        // Atom links carry href. One with rel enclosure is the download, one with no rel or with
        // alternate is the page, and any other rel, such as self, is ignored.
        if (attributes.hasAttribute(QStringLiteral("href"))) { // Atom
            const QUrl href(attributes.value(QStringLiteral("href")).toString().trimmed());
            const QStringView rel = attributes.value(QStringLiteral("rel"));
            if (rel == u"enclosure" && entry.enclosure.isEmpty()) entry.enclosure = href;
            if ((rel.isEmpty() || rel == u"alternate") && entry.alternate.isEmpty()) entry.alternate = href;
            xml_.skipCurrentElement();
            return;
        }
        // RSS links carry the address as element text; the first non-empty one is kept.
        const QString text = xml_.readElementText(QXmlStreamReader::IncludeChildElements).trimmed(); // RSS
        if (entry.alternate.isEmpty() && !text.isEmpty()) entry.alternate = QUrl(text);
    }

    QXmlStreamReader xml_;
    std::vector<FeedEntry> entries_;
};

// Every character outside [A-Za-z0-9._+-] becomes "_"; no leading dot; at most 200 characters.
QString sanitizedFileName(const QString& text)
{
    // For example, "my app 2.0.dmg" becomes "my_app_2.0.dmg", and "..hidden" loses its leading
    // dots to become "hidden". The dots are stripped before the cut to 200 characters.
    QString name;
    for (const QChar c : text) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                             c == u'.' || c == u'_' || c == u'+' || c == u'-';
        name += allowed ? c : QChar(u'_');
    }
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    name.truncate(200);
    return name;
}

} // namespace

FeedParseResult parseUpdateFeed(const QByteArray& xml, const QUrl& baseUrl)
{
    auto read = FeedReader(xml).read();
    if (auto* failure = std::get_if<FeedError>(&read)) return *failure;
    std::optional<UpdateItem> newest;
    for (const FeedEntry& entry : std::get<std::vector<FeedEntry>>(read)) {
        std::optional<UpdateItem> item = itemFrom(entry, baseUrl);
        // The comparison is strict: of two entries with the same version, the first in the feed is
        // kept.
        if (item && (!newest || item->version > newest->version)) newest = std::move(item);
    }
    if (!newest) return FeedError{tr("The update feed names no version with a download link.")};
    return *newest;
}

bool isAllowedUpdateUrl(const QUrl& url)
{
    // An address without a host, such as a file URL, is refused before its scheme is looked at.
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return false;
    const QString host = url.host().toLower();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

QString safeDownloadFileName(const QUrl& downloadUrl, const QString& versionText)
{
    // Decoded first, so an encoded slash or a backslash still splits the path. Only the last
    // segment is kept, so no folder part can reach the file name.
    QString path = downloadUrl.path(QUrl::FullyDecoded);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString name = sanitizedFileName(path.section(QLatin1Char('/'), -1));
    // A path ending in a slash leaves no name, so one is built from the version, for example
    // "Tavimor-update-1.2".
    if (name.isEmpty()) name = sanitizedFileName(QStringLiteral("Tavimor-update-") + versionText);
    return name;
}
