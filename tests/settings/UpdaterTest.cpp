// The feed updater against a local HTTP server: results of a check, automatic checks and
// downloads, the addresses it refuses, and servers that trickle or never stop.
#include "platform/updates/FeedUpdater.h"
#include "tests/settings/LocalHttpServer.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <malloc.h>
#include <optional>
#include <sys/stat.h>
#if defined(__SANITIZE_ADDRESS__)
// From the address sanitizer's runtime (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

// A two-item RSS channel: a fixed 0.9.0 item first, then the item each case varies, whose
// enclosure declares a length of 5. Expecting the second item's title shows that the newest item
// wins over the earlier one.
QByteArray rssFeed(const QByteArray& title, const QByteArray& enclosure)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Tavimor</title>"
           "<item><title>Tavimor 0.9.0</title><enclosure url=\"https://example.com/old.tar.gz\"/></item>"
           "<item><title>" + title + "</title><enclosure url=\"" + enclosure + "\" length=\"5\"/></item>"
           "</channel></rss>";
}

// A single Atom entry with the version in its own element, an alternate link and an enclosure
// link; the cases expect the enclosure's href to be offered as the download.
QByteArray atomFeed(const QByteArray& version, const QByteArray& href)
{
    return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Tavimor</title>"
           "<entry><title>Release</title><version>" + version + "</version>"
           "<link rel=\"alternate\" href=\"https://example.com/notes\"/>"
           "<link rel=\"enclosure\" href=\"" + href + "\"/></entry></feed>";
}

// Holds a plain-HTTP LocalHttpServer, a port with nothing listening, a Downloads path and an
// updater whose signals are appended to the lists below.
class UpdaterTest : public ApplicationTest {
public: // the case table arranges through the fixture
    UpdaterTest()
    {
        // Stored updater state persists across tests in QSettings (later tests remove
        // updater/announcedVersion and updater/downloadedVersion to make a version count as new
        // again), so the whole group is dropped first.
        QSettings().remove(QStringLiteral("updater"));
        // The folder itself is not created here; the updater has to create it, and several tests
        // check that it stays missing or empty after a failure.
        downloads = testsupport::makeTempDir() + QStringLiteral("/Downloads");
        makeUpdater(feedUrl());
    }

    QUrl feedUrl() const { return server.url(QStringLiteral("/feed.xml")); }

    void makeUpdater(const QUrl& feed)
    {
        // Replaces any earlier updater; destroying the old QObject drops its connections, so the
        // lists only collect from the new one.
        updater = std::make_unique<FeedUpdater>(feed, downloads);
        // Records the path, then calls notShown as a file manager that could not show the file
        // would, which makes the updater tell the user where it is.
        updater->setFileRevealer([this](const QString& path, const std::function<void()>& notShown) {
            revealed << path;
            notShown();
        });
        QObject::connect(updater.get(), &FeedUpdater::checkFinished,
                         [this](const UpdateCheckResult& result) { results << result; });
        QObject::connect(updater.get(), &FeedUpdater::downloadFinished, [this](const QString& path) { saved << path; });
        QObject::connect(updater.get(), &FeedUpdater::downloadFailed, [this](const QString& error) { failures << error; });
    }

    // An automatic check at start with downloads on, run until its download has ended.
    bool downloadAutomatically(const QUrl& feed)
    {
        makeUpdater(feed);
        updater->setAutomaticallyChecksForUpdates(true);
        updater->setAutomaticallyDownloadsUpdates(true);
        updater->start();
        // True once a save or a failure has arrived within 30 seconds, false otherwise.
        return testsupport::waitUntil([&] { return !saved.isEmpty() || !failures.isEmpty(); }, 30000);
    }

    // Serves body at /feed.xml with the given status and no extra headers.
    void serveFeed(const QByteArray& body, int status = 200) { server.serve(QStringLiteral("/feed.xml"), {status, body, {}}); }

    // A user-driven check, run to its end.
    UpdateCheckResult check()
    {
        // Counting from here lets a second check in the same test wait for its own result rather
        // than an earlier one.
        const qsizetype before = results.size();
        updater->checkForUpdates();
        EXPECT_TRUE(testsupport::waitUntil([&] { return results.size() > before; }, 20000));
        // If no result ever arrives this yields a default result, so the caller's expectations
        // fail instead of reading an empty list.
        return results.isEmpty() ? UpdateCheckResult{} : results.last();
    }

    // Members are destroyed in reverse order of declaration, so the updater goes before the
    // servers it talks to.
    LocalHttpServer server;
    // A port with nothing listening, used for the connection-refused case.
    ClosedLocalPort closedPort;
    QString downloads;
    std::unique_ptr<FeedUpdater> updater;
    QList<UpdateCheckResult> results;
    QStringList saved;
    QStringList failures;
    QStringList revealed;
};

// One user-driven check: arrange serves what it needs and returns the feed address; alertContains
// must appear in the alert's informative text and alertLacks must not.
struct CheckCase {
    const char* name;
    // Serves what the case needs and returns the feed address to check.
    std::function<QUrl(UpdaterTest&)> arrange;
    UpdateCheckResult::Outcome outcome;
    const char* alertMessage;
    const char* alertContains;
    const char* alertLacks = "\x01";
};

TEST_F(UpdaterTest, UserCheckShowsItsResult)
{
    using Outcome = UpdateCheckResult::Outcome;
    // feed(body) builds an arranger that serves body at /feed.xml with status 200 and returns that
    // address.
    const auto feed = [](const QByteArray& body) {
        return [body](UpdaterTest& t) {
            t.serveFeed(body);
            return t.feedUrl();
        };
    };
    // The two "newer, but" cases still report updateAvailable: a refused plain-http or file link
    // only removes the download offer and must not be shown.
    const CheckCase cases[] = {
        {"rss, newer", feed(rssFeed("Tavimor 1.2.0", "https://example.com/Tavimor-1.2.0.tar.gz")),
         Outcome::updateAvailable, "A new version of Tavimor is available!",
         "Download it from:\nhttps://example.com/Tavimor-1.2.0.tar.gz"},
        {"atom, newer", feed(atomFeed("1.10", "https://example.com/t-1.10.tar.gz")),
         Outcome::updateAvailable, "A new version of Tavimor is available!", "Tavimor 1.10 is now available—you have 1.0.0"},
        {"newer, but a link the downloader refuses", feed(rssFeed("Tavimor 1.2.0", "http://example.com/t.tar.gz")),
         Outcome::updateAvailable, "A new version of Tavimor is available!", "no download is offered", "Download it from"},
        {"newer, but a file link", feed(atomFeed("1.3", "file:///etc/passwd")),
         Outcome::updateAvailable, "A new version of Tavimor is available!", "no download is offered", "/etc/passwd"},
        {"same version", feed(rssFeed("Tavimor 1.0.0", "https://example.com/t.tar.gz")),
         Outcome::upToDate, "You’re up to date!", "Tavimor 1.0.0 is currently the newest version available."},
        {"older version", feed(atomFeed("0.9.5", "https://example.com/t.tar.gz")),
         Outcome::upToDate, "You’re up to date!", "1.0.0"},
        {"malformed feed", feed("<rss><channel><item><title>Tavimor 2.0</ti"),
         Outcome::failed, "Update Error!", "malformed"},
        {"not a feed", feed("{\"version\": \"2.0\"}"),
         Outcome::failed, "Update Error!", "not XML"},
        {"no version", feed(rssFeed("Latest release", "https://example.com/t.tar.gz").replace("Tavimor 0.9.0", "Old")),
         Outcome::failed, "Update Error!", "names no version"},
        {"server error", [](UpdaterTest& t) { t.serveFeed("broken", 500); return t.feedUrl(); },
         Outcome::failed, "Update Error!", "An error occurred while checking for updates."},
        {"a feed from a status other than 200",
         [](UpdaterTest& t) { t.serveFeed(rssFeed("Tavimor 1.2.0", "https://example.com/t.tar.gz"), 203); return t.feedUrl(); },
         Outcome::failed, "Update Error!", "status 203"},
        {"a feed behind two redirects",
         [](UpdaterTest& t) {
             // /feed.xml redirects to the absolute path /moved/feed.xml, which redirects to the
             // relative final.xml, resolved against /moved/ to /moved/final.xml.
             t.server.serve(QStringLiteral("/feed.xml"), {302, "", {{"Location", "/moved/feed.xml"}}});
             t.server.serve(QStringLiteral("/moved/feed.xml"), {307, "", {{"Location", "final.xml"}}});
             t.server.serve(QStringLiteral("/moved/final.xml"),
                            {200, rssFeed("Tavimor 1.2.0", "https://example.com/Tavimor-1.2.0.tar.gz"), {}});
             return t.feedUrl();
         },
         Outcome::updateAvailable, "A new version of Tavimor is available!", "Tavimor 1.2.0 is now available"},
        {"unreachable server",
         [](UpdaterTest& t) { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(t.closedPort.port())); },
         Outcome::failed, "Update Error!", "refused"},
        {"insecure feed address", [](UpdaterTest&) { return QUrl(QStringLiteral("http://example.com/feed.xml")); },
         Outcome::failed, "Update Error!", "https"},
        {"redirect away from this machine",
         [](UpdaterTest& t) {
             // The redirect leaves this machine for a plain-http host, and the error is expected
             // to quote that target.
             t.server.serve(QStringLiteral("/feed.xml"), {302, "", {{"Location", "http://example.com/feed.xml"}}});
             return t.feedUrl();
         },
         Outcome::failed, "Update Error!", "http://example.com/feed.xml"},
        {"feed announced larger than the limit",
         [](UpdaterTest& t) {
             // A body one byte longer than FeedUpdater::maxFeedBytes, served with status 200.
             t.server.serve(QStringLiteral("/big.xml"), {200, QByteArray(FeedUpdater::maxFeedBytes + 1, 'x'), {}});
             return t.server.url(QStringLiteral("/big.xml"));
         },
         Outcome::failed, "Update Error!", "larger than 1048576 bytes"},
        {"build without a feed", [](UpdaterTest&) { return QUrl(); },
         Outcome::notConfigured, "Updates are not set up for this build", "without an update feed"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh updater per case, built for the address the case's arranger returned.
        makeUpdater(c.arrange(*this));
        // Scoped to one iteration so alerts from one case are not counted in the next; its default
        // answer is button 0.
        AlertRecorder alerts;
        const UpdateCheckResult result = check();
        EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
        // A user-driven check raises exactly one alert whatever its outcome, notConfigured
        // included.
        ASSERT_EQ(alerts.alerts().size(), 1);
        const AlertRequest& alert = alerts.alerts().first();
        EXPECT_EQ(alert.messageText, QString::fromUtf8(c.alertMessage));
        EXPECT_TRUE(alert.informativeText.contains(QString::fromUtf8(c.alertContains))) << alert.informativeText.toStdString();
        EXPECT_FALSE(alert.informativeText.contains(QString::fromUtf8(c.alertLacks))) << alert.informativeText.toStdString();
        // Only failed is shown as a warning; notConfigured and both successful outcomes are
        // informational.
        EXPECT_EQ(alert.style, c.outcome == Outcome::failed ? AlertStyle::warning : AlertStyle::informational);
    }
    EXPECT_TRUE(saved.isEmpty()); // a user-driven check downloads nothing
}

// An https server beside the plain one, trusted by this process.
class SecureUpdaterTest : public UpdaterTest {
protected:
    // Trust is set up when the fixture is built; SetUp then stops the test when the local TLS
    // identity cannot be made or the https server is not listening.
    SecureUpdaterTest() { trustLocalTlsIdentity(); }
    void SetUp() override
    {
        QString problem;
        ASSERT_TRUE(localTlsIdentity(&problem)) << problem.toStdString();
        ASSERT_TRUE(secure.isListening());
    }
    // A 302 answer whose Location header is the target's encoded address.
    static LocalHttpServer::Response redirectTo(const QUrl& target) { return {302, "", {{"Location", target.toEncoded()}}}; }

    LocalHttpServer secure{LocalHttpServer::Transport::https};
};

TEST_F(SecureUpdaterTest, AFeedRedirectFromHttpsIsFollowedOnlyToHttps)
{
    using Outcome = UpdateCheckResult::Outcome;
    const QByteArray feed = rssFeed("Tavimor 1.2.0", "https://example.com/Tavimor-1.2.0.tar.gz");
    server.serve(QStringLiteral("/plainfeed.xml"), {200, feed, {}});
    secure.serve(QStringLiteral("/securefeed.xml"), {200, feed, {}});
    struct Case {
        const char* name;
        QUrl target;
        Outcome outcome;
    };
    const Case cases[] = {
        {"down to plain http on this machine", server.url(QStringLiteral("/plainfeed.xml")), Outcome::failed},
        {"to https", secure.url(QStringLiteral("/securefeed.xml")), Outcome::updateAvailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The updater always starts at the https /feed.xml, which redirects to the case's target.
        secure.serve(QStringLiteral("/feed.xml"), redirectTo(c.target));
        makeUpdater(secure.url(QStringLiteral("/feed.xml")));
        AlertRecorder alerts;
        const UpdateCheckResult result = check();
        EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
        if (c.outcome == Outcome::failed) {
            // A refused redirect names its target in the error text.
            EXPECT_TRUE(result.error.contains(c.target.toString())) << result.error.toStdString();
        }
    }
    // The plain-http feed was never requested, so the downgrade was refused before any request
    // reached it; the https feed was requested exactly once over both cases.
    EXPECT_FALSE(server.requestedPaths().contains(QStringLiteral("/plainfeed.xml")));
    EXPECT_EQ(secure.requestedPaths().count(QStringLiteral("/securefeed.xml")), 1);
}

TEST_F(SecureUpdaterTest, ADownloadRedirectedFromHttpsToPlainHttpSavesNothing)
{
    server.serve(QStringLiteral("/files/Tavimor-1.2.0.tar.gz"), {200, "plain bytes", {}});
    // The same path on both servers: the https copy only redirects to the plain one.
    secure.serve(QStringLiteral("/files/Tavimor-1.2.0.tar.gz"),
                 redirectTo(server.url(QStringLiteral("/files/Tavimor-1.2.0.tar.gz"))));
    secure.serve(QStringLiteral("/feed.xml"),
                 {200, rssFeed("Tavimor 1.2.0", secure.url(QStringLiteral("/files/Tavimor-1.2.0.tar.gz")).toEncoded()), {}});
    AlertRecorder alerts;
    ASSERT_TRUE(downloadAutomatically(secure.url(QStringLiteral("/feed.xml"))));
    EXPECT_TRUE(saved.isEmpty());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QStringLiteral("not a secure (https) address"))) << failures.first().toStdString();
    // The plain server saw no request at all, so the download stopped at the redirect.
    EXPECT_TRUE(server.requestedPaths().isEmpty());
    // Passes when there is no Downloads folder or an empty one.
    EXPECT_FALSE(QDir(downloads).exists() && !QDir(downloads).isEmpty());
}

// Automatic downloads over plain http and over https. Only a 200 answer whose whole body
// arrived, reached through at most ten redirects, is saved and announced, under a name no
// other file has; anything else is announced as a failure and leaves no file behind.
class DownloadTest : public UpdaterTest, public testing::WithParamInterface<LocalHttpServer::Transport> {
public: // the case table arranges through the fixture
    static constexpr const char* link = "/dl/Tavimor-1.2.0.tar.gz";

    // The TLS identity is needed only by the https instance, but trust is set up for both.
    DownloadTest() { trustLocalTlsIdentity(); }
    void SetUp() override
    {
        QString problem;
        if (GetParam() == LocalHttpServer::Transport::https) {
            ASSERT_TRUE(localTlsIdentity(&problem)) << problem.toStdString();
        }
        ASSERT_TRUE(host.isListening());
    }

    // Two overloads: one writes raw Location bytes (for relative targets), the other turns a path
    // into an absolute address on host.
    void redirect(const QString& from, const QByteArray& location) { host.serve(from, {302, "", {{"Location", location}}}); }
    void redirect(const QString& from, const QString& to) { redirect(from, host.url(to).toEncoded()); }
    // The link, then hops /dl/hop1 ... until `redirects` redirects have led to the file.
    void serveChain(int redirects, const QByteArray& content)
    {
        // For example serveChain(3, …) serves link→/dl/hop1, /dl/hop1→/dl/hop2 and
        // /dl/hop2→/dl/file: three redirects; with 1 the link redirects straight to /dl/file.
        QString from = QString::fromLatin1(link);
        for (int hop = 1; hop < redirects; ++hop) {
            const QString to = QStringLiteral("/dl/hop%1").arg(hop);
            redirect(from, to);
            from = to;
        }
        redirect(from, QStringLiteral("/dl/file"));
        host.serve(QStringLiteral("/dl/file"), {200, content, {}});
    }
    // Writes a file into Downloads before the check, creating the folder, so cases can take names
    // in advance.
    void plant(const QString& name, const QByteArray& bytes = {})
    {
        ASSERT_TRUE(QDir().mkpath(downloads));
        ASSERT_TRUE(testsupport::writeFile(downloads + QLatin1Char('/') + name, bytes));
    }
    QStringList downloadsEntries() const
    {
        // Hidden and system entries are included so a leftover partial file would show, and the
        // list is sorted by name to compare with a sorted expectation.
        return QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Built with the transport this instance is parameterised with.
    LocalHttpServer host{GetParam()};
};

struct DownloadCase {
    const char* name;
    std::function<void(DownloadTest&)> arrange; // serves the link, plants files
    const char* savedAs;                        // the file name taken; null: the download fails
    QByteArray content;                         // the saved file's content
    const char* errorContains = "";
    std::uint64_t fileSizeLimit = 0; // bytes a file of this process may grow to; 0: no limit
};

TEST_P(DownloadTest, OnlyACompleteAnswerIsSavedAndAnnouncedUnderAFreeName)
{
    const QByteArray archive = "archive bytes";
    const QByteArray thirtyBytes = "0123456789abcdefghijklmnopqrst";
    const QByteArray html = "<html><body>Not the file</body></html>";
    // answer(status, body) serves the link directly with that status and body.
    const auto answer = [](int status, const QByteArray& body) {
        return [status, body](DownloadTest& t) { t.host.serve(QString::fromLatin1(DownloadTest::link), {status, body, {}}); };
    };
    const auto chain = [](int redirects, const QByteArray& content) {
        return [redirects, content](DownloadTest& t) { t.serveChain(redirects, content); };
    };
    const DownloadCase cases[] = {
        {"one answer", answer(200, archive), "Tavimor-1.2.0.tar.gz", archive},
        {"two redirects", [&](DownloadTest& t) {
             t.redirect(QString::fromLatin1(link), QStringLiteral("/dl/c5"));
             t.redirect(QStringLiteral("/dl/c5"), QStringLiteral("/dl/c6"));
             t.host.serve(QStringLiteral("/dl/c6"), {200, thirtyBytes, {}});
         }, "Tavimor-1.2.0.tar.gz", thirtyBytes},
        {"a redirect to a relative address", [&](DownloadTest& t) {
             // The relative Location files/c7 resolves against the link's folder /dl/, giving
             // /dl/files/c7.
             t.redirect(QString::fromLatin1(link), QByteArray("files/c7"));
             t.host.serve(QStringLiteral("/dl/files/c7"), {200, archive, {}});
         }, "Tavimor-1.2.0.tar.gz", archive},
        {"ten redirects", chain(10, archive), "Tavimor-1.2.0.tar.gz", archive},
        {"eleven redirects", chain(11, archive), nullptr, {}, "redirected more than 10 times"},
        {"a redirect loop", [](DownloadTest& t) { t.redirect(QString::fromLatin1(link), QString::fromLatin1(link)); },
         nullptr, {}, "redirected more than 10 times"},
        {"a redirect that names no address", answer(302, html), nullptr, {}, "redirected without naming"},
        {"status 300", answer(300, html), nullptr, {}, "status 300"},
        {"status 206", answer(206, html), nullptr, {}, "status 206"},
        {"status 203", answer(203, html), nullptr, {}, "status 203"},
        {"status 404", answer(404, html), nullptr, {}, "status 404"},
        {"a body cut short", [&](DownloadTest& t) {
             // cutShort sends only part of the body; the expected error shows 15 of the 30 bytes
             // arrived.
             t.host.serve(QString::fromLatin1(link), {200, thirtyBytes, {}, LocalHttpServer::Delivery::cutShort});
         }, nullptr, {}, "15 of the 30 bytes"},
        {"an empty file of that name", [&](DownloadTest& t) {
             answer(200, archive)(t);
             t.plant(QStringLiteral("Tavimor-1.2.0.tar.gz"));
         }, "Tavimor-1.2.0 (1).tar.gz", archive},
        {"that name and the next taken", [&](DownloadTest& t) {
             answer(200, archive)(t);
             t.plant(QStringLiteral("Tavimor-1.2.0.tar.gz"), "old");
             t.plant(QStringLiteral("Tavimor-1.2.0 (1).tar.gz"), "older");
         }, "Tavimor-1.2.0 (2).tar.gz", archive},
        {"a folder of that name", [&](DownloadTest& t) {
             answer(200, archive)(t);
             ASSERT_TRUE(QDir().mkpath(t.downloads + QStringLiteral("/Tavimor-1.2.0.tar.gz")));
         }, "Tavimor-1.2.0 (1).tar.gz", archive},
        {"a Downloads folder that is a file", [&](DownloadTest& t) {
             answer(200, archive)(t);
             ASSERT_TRUE(testsupport::writeFile(t.downloads, "not a folder"));
         }, nullptr, {}, "Could not create the folder"},
        {"a disk that takes only part of the file", answer(200, QByteArray(256 * 1024, 'a')), nullptr, {},
         "Could not save the download in ", 64 * 1024},
        {"a link of that name to a missing file", [&](DownloadTest& t) {
             // A symbolic link to a missing target still takes the name, and the updater must not
             // write through it to create the target.
             answer(200, archive)(t);
             ASSERT_TRUE(QDir().mkpath(t.downloads));
             ASSERT_TRUE(QFile::link(t.downloads + QStringLiteral("/target"), t.downloads + QStringLiteral("/Tavimor-1.2.0.tar.gz")));
         }, "Tavimor-1.2.0 (1).tar.gz", archive},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Per-case reset: stored updater state so the same version is downloaded again, a new
        // Downloads path, the signal lists and the server's request log.
        QSettings().remove(QStringLiteral("updater"));
        downloads = testsupport::makeTempDir() + QStringLiteral("/Downloads");
        saved.clear();
        failures.clear();
        host.clearRequests();
        c.arrange(*this);
        // Names and contents of the planted files are taken before the check, to prove afterwards
        // that none was replaced or changed.
        const QStringList planted = downloadsEntries();
        const QMap<QString, QByteArray> plantedContent = [&] {
            QMap<QString, QByteArray> content;
            for (const QString& name : planted) content[name] = testsupport::readFile(downloads + QLatin1Char('/') + name);
            return content;
        }();
        // The feed is served after the case's arranging, pointing at the link on host over this
        // instance's transport.
        host.serve(QStringLiteral("/feed.xml"),
                   {200, rssFeed("Tavimor 1.2.0", host.url(QString::fromLatin1(link)).toEncoded()), {}});
        AlertRecorder alerts;
        std::optional<testsupport::FileSizeLimit> sizeLimit;
        // Kept in an optional so the limit applies only during the automatic download; reset ends
        // it before the checks below read files.
        if (c.fileSizeLimit) sizeLimit.emplace(c.fileSizeLimit);
        ASSERT_TRUE(downloadAutomatically(host.url(QStringLiteral("/feed.xml"))));
        sizeLimit.reset();
        // Exactly one announcement either way: the new version, saved or not.
        ASSERT_EQ(alerts.alerts().size(), 1);
        const AlertRequest& alert = alerts.alerts().first();
        EXPECT_EQ(alert.messageText, QStringLiteral("A new version of Tavimor is available!"));
        for (const QString& name : planted) {
            EXPECT_EQ(testsupport::readFile(downloads + QLatin1Char('/') + name), plantedContent[name]) << name.toStdString();
        }
        if (!c.savedAs) {
            EXPECT_TRUE(saved.isEmpty());
            ASSERT_EQ(failures.size(), 1);
            EXPECT_TRUE(failures.first().contains(QString::fromUtf8(c.errorContains))) << failures.first().toStdString();
            EXPECT_EQ(alert.style, AlertStyle::warning);
            // A failure alert carries the failure text after a fixed phrase, so the user sees why
            // the download failed.
            EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("It could not be downloaded: ") + failures.first()))
                << alert.informativeText.toStdString();
            // Nothing left behind, nothing replaced.
            EXPECT_EQ(downloadsEntries().join(u'|'), planted.join(u'|'));
            // A failed case stops here; the rest checks a successful save.
            continue;
        }
        ASSERT_TRUE(failures.isEmpty()) << failures.first().toStdString();
        const QString path = downloads + QLatin1Char('/') + QString::fromUtf8(c.savedAs);
        EXPECT_EQ(saved, QStringList{path});
        EXPECT_EQ(testsupport::readFile(path), c.content);
        // The expected listing is the planted names plus the new one, sorted like
        // downloadsEntries.
        QStringList entries = QStringList(planted) << QString::fromUtf8(c.savedAs);
        entries.sort();
        EXPECT_EQ(downloadsEntries().join(u'|'), entries.join(u'|'));
        EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("It is saved as \"%1\"").arg(QString::fromUtf8(c.savedAs))))
            << alert.informativeText.toStdString();
        // Each address of the chain is asked once.
        EXPECT_EQ(QSet<QString>(host.requestedPaths().begin(), host.requestedPaths().end()).size(), host.requestedPaths().size())
            << host.requestedPaths().join(QLatin1Char(' ')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, DownloadTest,
                         testing::Values(LocalHttpServer::Transport::http, LocalHttpServer::Transport::https),
                         [](const testing::TestParamInfo<LocalHttpServer::Transport>& info) {
                             // Instance suffixes, e.g.
                             // Transports/DownloadTest.OnlyACompleteAnswerIsSavedAndAnnouncedUnderAFreeName/https.
                             return info.param == LocalHttpServer::Transport::https ? "https" : "http";
                         });

TEST_F(UpdaterTest, BuildWithoutAFeedContactsNothing)
{
    // The tests are built as a packager who sets no feed builds.
    EXPECT_TRUE(FeedUpdater::buildFeedUrl().isEmpty());
    UpdaterController controller(true, nullptr, nullptr);
    // updater() hands out an Updater&, so the cast is needed to ask FeedUpdater whether a feed was
    // set.
    auto& built = static_cast<FeedUpdater&>(controller.updater());
    EXPECT_FALSE(built.isConfigured());

    // An empty address stands for a build without a feed.
    makeUpdater(QUrl());
    updater->setAutomaticallyChecksForUpdates(true);
    updater->setAutomaticallyDownloadsUpdates(true);
    AlertRecorder alerts;
    updater->start();
    // With no feed, start schedules nothing even with both automatic settings on.
    EXPECT_FALSE(updater->isScheduled());
    // Gives any stray request or result time to show up before the checks below.
    testsupport::spinEventLoop(50);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(alerts.alerts().isEmpty());
    // A user-driven check still reports notConfigured without contacting the server.
    EXPECT_EQ(check().outcome, UpdateCheckResult::Outcome::notConfigured);
    EXPECT_FALSE(updater->isChecking());
    EXPECT_TRUE(server.requestedPaths().isEmpty());
}

TEST_F(UpdaterTest, ARunningCheckShowsAndStartsNoSecondOneAndEndsInTime)
{
    // One byte every 50 ms: never silent long enough for the inactivity limit.
    server.serve(QStringLiteral("/feed.xml"), {200, "<rss>", {}, LocalHttpServer::Delivery::trickle, 50});
    // The 1500 ms value is the total time that the expected error quotes as 1.5 seconds; the
    // trickle keeps the check from ending for any other reason first.
    updater->setFeedLimits({10'000, 1'500, FeedUpdater::maxFeedBytes});
    QList<bool> checking;
    QObject::connect(updater.get(), &Updater::checkingChanged, [&](bool on) { checking << on; });
    AlertRecorder alerts;

    updater->checkForUpdates();
    EXPECT_TRUE(updater->isChecking());
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestedPaths().size() == 1; }, 10000));
    // A second request while the first check is running starts no new request and raises no alert.
    updater->checkForUpdates();
    testsupport::spinEventLoop(100);
    EXPECT_EQ(server.requestedPaths().size(), 1);
    EXPECT_TRUE(alerts.alerts().isEmpty());

    ASSERT_TRUE(testsupport::waitUntil([&] { return !results.isEmpty(); }, 20000));
    EXPECT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().outcome, UpdateCheckResult::Outcome::failed);
    EXPECT_TRUE(results.first().error.contains(QStringLiteral("did not finish within 1.5 seconds")))
        << results.first().error.toStdString();
    ASSERT_EQ(alerts.alerts().size(), 1); // both requests are answered by the one check
    EXPECT_EQ(alerts.alerts().first().messageText, QStringLiteral("Update Error!"));
    EXPECT_FALSE(updater->isChecking());
    // checkingChanged fired just twice, on and off, so the second request did not toggle it.
    EXPECT_EQ(checking, (QList<bool>{true, false}));
}

TEST_F(UpdaterTest, EndlessFeedStopsAtItsLimit)
{
    // endless repeats a 4096-byte block with no end; the check must stop once the feed passes its
    // size limit.
    server.serve(QStringLiteral("/feed.xml"), {200, QByteArray(4096, 'x'), {}, LocalHttpServer::Delivery::endless});
    AlertRecorder alerts;
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("larger than 1048576 bytes"))) << result.error.toStdString();
}

TEST_F(UpdaterTest, FeedParsingPicksTheNewestVersionAndItsDownload)
{
    const QUrl base(QStringLiteral("https://updates.example.com/tavimor/feed.xml"));
    // Versions 1.9.0, v1.10.2 and 1.2: comparing numbers part by part makes 1.10.2 the newest,
    // where comparing text would pick 1.9.0; the "v" is dropped from the version text.
    const QByteArray feed =
        "<rss><channel>"
        "<item><title>Tavimor 1.9.0</title><enclosure url=\"https://example.com/a.tar.gz\"/></item>"
        "<item><title>Tavimor v1.10.2</title><link>https://example.com/page</link><enclosure url=\"files/b.tar.gz\"/></item>"
        "<item><title>Tavimor 1.2</title><enclosure url=\"https://example.com/c.tar.gz\"/></item>"
        "</channel></rss>";
    const FeedParseResult parsed = parseUpdateFeed(feed, base);
    ASSERT_TRUE(std::holds_alternative<UpdateItem>(parsed));
    const UpdateItem& item = std::get<UpdateItem>(parsed);
    EXPECT_EQ(item.versionText, QStringLiteral("1.10.2"));
    // The relative enclosure resolves against the feed's folder, and the enclosure is taken as the
    // download instead of the item's link.
    EXPECT_EQ(item.downloadUrl, QUrl(QStringLiteral("https://updates.example.com/tavimor/files/b.tar.gz")));
}

TEST_F(UpdaterTest, FeedItemsWithOverlongFieldsAreRefused)
{
    const QUrl base(QStringLiteral("https://updates.example.com/feed.xml"));
    const QByteArray oldItem = "<item><title>Tavimor 1.1.0</title><enclosure url=\"https://example.com/old.tar.gz\"/></item>";
    const auto feedWith = [&](const QByteArray& item) { return "<rss><channel>" + item + oldItem + "</channel></rss>"; };
    // "9." + (maxVersionTextLength − 4) zeros + ".9" is exactly maxVersionTextLength characters
    // long.
    const QByteArray longestVersion = "9." + QByteArray(maxVersionTextLength - 4, '0') + ".9";
    // The prefix is 20 characters, so the link is exactly maxDownloadLinkLength characters long.
    const QByteArray longestLink = "https://example.com/" + QByteArray(maxDownloadLinkLength - 20, 'a');
    struct Case {
        const char* name;
        QByteArray item;
        const char* newest; // version text of the item taken
    };
    const Case cases[] = {
        {"a 600 kB version", "<item><version>" + QByteArray("2.").repeated(300'000) + "0</version>"
                             "<enclosure url=\"https://example.com/t.tar.gz\"/></item>", "1.1.0"},
        {"a version one character too long",
         "<item><title>Tavimor " + longestVersion + "0</title><enclosure url=\"https://example.com/t.tar.gz\"/></item>",
         "1.1.0"},
        {"the longest version", "<item><title>Tavimor " + longestVersion + "</title><enclosure url=\"https://example.com/t.tar.gz\"/></item>",
         nullptr},
        {"a link one character too long", "<item><title>Tavimor 2.0</title><enclosure url=\"" + longestLink + "a\"/></item>",
         "1.1.0"},
        {"the longest link", "<item><title>Tavimor 2.0</title><enclosure url=\"" + longestLink + "\"/></item>", "2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedParseResult parsed = parseUpdateFeed(feedWith(c.item), base);
        ASSERT_TRUE(std::holds_alternative<UpdateItem>(parsed));
        // A null newest means the longest version itself must be taken.
        const QString expected = c.newest ? QString::fromLatin1(c.newest) : QString::fromLatin1(longestVersion);
        EXPECT_EQ(std::get<UpdateItem>(parsed).versionText, expected);
    }
    // A feed whose only item is refused names no version.
    const FeedParseResult onlyLong = parseUpdateFeed(
        "<rss><channel><item><version>" + QByteArray("3.").repeated(300'000) + "0</version>"
        "<enclosure url=\"https://example.com/t.tar.gz\"/></item></channel></rss>", base);
    // With its only item refused, the feed yields a FeedError instead of an item.
    EXPECT_TRUE(std::holds_alternative<FeedError>(onlyLong));
}

TEST_F(UpdaterTest, DownloadNamesStayInsideTheFolder)
{
    struct Case {
        const char* url;
        const char* name;
    };
    // Encoded slashes and backslashes may not climb out of the folder (only the last part
    // survives, without its leading dots), spaces and semicolons become underscores, and an
    // address with no usable name falls back to "Tavimor-update-" plus the version.
    const Case cases[] = {
        {"https://example.com/files/Tavimor-1.2.0.tar.gz", "Tavimor-1.2.0.tar.gz"},
        {"https://example.com/files/..%2F..%2F.bashrc", "bashrc"},
        {"https://example.com/files/a%5C..%5Cevil.sh", "evil.sh"},
        {"https://example.com/files/na me;rm -rf.tgz", "na_me_rm_-rf.tgz"},
        {"https://example.com/", "Tavimor-update-1.2.0"},
        {"https://example.com/files/..", "Tavimor-update-1.2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QString name = safeDownloadFileName(QUrl(QString::fromUtf8(c.url)), QStringLiteral("1.2.0"));
        EXPECT_EQ(name, QString::fromUtf8(c.name));
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
    }
}

TEST_F(UpdaterTest, ATakenDownloadNameGetsItsNumberBeforeTheExtension)
{
    struct Case {
        const char* name;
        const char* numbered;
    };
    // " (n)" goes before the extension: .tar.gz stays whole, a plain .tar is one extension, and a
    // version such as 1.2.0 is not taken for an extension.
    const Case cases[] = {
        {"Tavimor-1.2.0.tar.gz", "Tavimor-1.2.0 (3).tar.gz"},
        {"Tavimor-1.2.0.deb", "Tavimor-1.2.0 (3).deb"},
        {"Tavimor-update-1.2.0", "Tavimor-update-1.2.0 (3)"}, // a version is no extension
        {"archive.7z", "archive (3).7z"},
        {"README", "README (3)"},
        {"x.tar", "x (3).tar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PartialDownloadFile::numberedName(QString::fromUtf8(c.name), 3), QString::fromUtf8(c.numbered));
    }
}

TEST_F(UpdaterTest, AutomaticCheckAtStartDownloadsOnceAndNamesTheFile)
{
    server.serve(QStringLiteral("/files/Tavimor-1.2.0.tar.gz"), {200, "archive bytes", {}});
    serveFeed(rssFeed("Tavimor 1.2.0", server.url(QStringLiteral("/files/Tavimor-1.2.0.tar.gz")).toEncoded()));
    updater->setAutomaticallyChecksForUpdates(true);
    updater->setAutomaticallyDownloadsUpdates(true);
    // Answer 1 picks the second button, "Show in File Manager", so the revealer gets called.
    AlertRecorder alerts(1); // "Show in File Manager"

    updater->start();
    // start schedules an automatic check because automatic checks were enabled first.
    EXPECT_TRUE(updater->isScheduled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !saved.isEmpty() || !failures.isEmpty(); }, 10000));
    ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    const QString expected = downloads + QStringLiteral("/Tavimor-1.2.0.tar.gz");
    EXPECT_EQ(saved, QStringList{expected});
    EXPECT_EQ(testsupport::readFile(expected), QByteArray("archive bytes"));
    // A downloaded archive is not given execute permission.
    EXPECT_FALSE(QFileInfo(expected).isExecutable());
    // Only the final file remains, hidden entries included, so no temporary file was left behind.
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden), QStringList{"Tavimor-1.2.0.tar.gz"});
    // The new version is announced once it is saved, naming the file, without waiting for anyone.
    ASSERT_GE(alerts.alerts().size(), 1);
    const AlertRequest& announcement = alerts.alerts().first();
    EXPECT_EQ(announcement.messageText, QStringLiteral("A new version of Tavimor is available!"));
    EXPECT_TRUE(announcement.informativeText.contains(QStringLiteral("\"Tavimor-1.2.0.tar.gz\" in ") + downloads))
        << announcement.informativeText.toStdString();
    // The announcement names the saved file, not the address it came from.
    EXPECT_FALSE(announcement.informativeText.contains(QStringLiteral("http")));
    EXPECT_EQ(announcement.buttons, (QStringList{"OK", "Show in File Manager"}));
    // The cancel button is index 0, "OK".
    EXPECT_EQ(announcement.cancelButton, 0);
    // Asked to show it, and the file manager could not: the user is told where it is.
    EXPECT_EQ(revealed, QStringList{expected});
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_TRUE(alerts.alerts().last().informativeText.contains(expected));

    // The next automatic check finds the version saved: nothing fetched, replaced, taken or
    // announced again.
    ASSERT_TRUE(testsupport::writeFile(expected, "the user's copy"));
    const qsizetype requests = server.requestedPaths().size();
    // A second start, as at the next launch of the program.
    QMetaObject::invokeMethod(updater.get(), [this] { updater->start(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.size() == 2; }, 10000));
    EXPECT_FALSE(updater->isDownloading());
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(testsupport::readFile(expected), QByteArray("the user's copy"));
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden), QStringList{"Tavimor-1.2.0.tar.gz"});
    // One new request, for the feed; the saved version is not fetched again.
    EXPECT_EQ(server.requestedPaths().size(), requests + 1); // the feed only
    EXPECT_EQ(alerts.alerts().size(), 2);
}

TEST_F(UpdaterTest, AutomaticCheckWithoutDownloadsOrWithAFailureSavesNothing)
{
    // The only link is plain http, which the downloader refuses.
    serveFeed(rssFeed("Tavimor 1.3.0", "http://example.com/insecure.tar.gz"));
    updater->setAutomaticallyChecksForUpdates(true);
    AlertRecorder alerts;
    updater->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.size() == 1; }, 10000));
    EXPECT_TRUE(saved.isEmpty());
    ASSERT_EQ(alerts.alerts().size(), 1);
    // Without automatic downloads the new version is announced, but the refused link is not
    // offered.
    EXPECT_FALSE(alerts.alerts().first().informativeText.contains(QStringLiteral("insecure.tar.gz")));

    updater->setAutomaticallyDownloadsUpdates(true);
    // Forgetting the announced version lets the same 1.3.0 be handled as new once more, now with
    // downloads on.
    QSettings().remove(QStringLiteral("updater/announcedVersion"));
    updater->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !failures.isEmpty(); }, 10000));
    EXPECT_TRUE(failures.first().contains(QStringLiteral("secure"))) << failures.first().toStdString();
    // The refused download left no Downloads folder, or an empty one.
    EXPECT_FALSE(QDir(downloads).exists() && !QDir(downloads).isEmpty());
    // The failure is shown, and the refused link is not offered.
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_EQ(alerts.alerts().last().style, AlertStyle::warning);
    EXPECT_TRUE(alerts.alerts().last().informativeText.contains(QStringLiteral("could not be downloaded")));
    EXPECT_FALSE(alerts.alerts().last().informativeText.contains(QStringLiteral("Download it from")));
}

TEST_F(UpdaterTest, ADownloadedUpdateKeepsTheUsersUmask)
{
    server.serve(QStringLiteral("/files/Tavimor-1.2.0.tar.gz"), {200, "archive bytes", {}});
    serveFeed(rssFeed("Tavimor 1.2.0", server.url(QStringLiteral("/files/Tavimor-1.2.0.tar.gz")).toEncoded()));
    // The saved file is expected to have mode 0666 masked by the umask: 022 gives 0644, 077 gives
    // 0600, 002 gives 0664.
    for (const mode_t umask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(umask);
        downloads = testsupport::makeTempDir() + QStringLiteral("/Downloads");
        makeUpdater(feedUrl());
        updater->setAutomaticallyChecksForUpdates(true);
        updater->setAutomaticallyDownloadsUpdates(true);
        AlertRecorder alerts;
        saved.clear();
        // Forgetting the downloaded version makes each round download again.
        QSettings().remove(QStringLiteral("updater/downloadedVersion"));
        // The umask is changed only around the download and restored before any assertion can end
        // the test.
        const mode_t previous = ::umask(umask);
        updater->start();
        const bool ended = testsupport::waitUntil([&] { return !saved.isEmpty() || !failures.isEmpty(); }, 10000);
        ::umask(previous);
        ASSERT_TRUE(ended);
        ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
        struct stat entry {};
        ASSERT_EQ(::stat(QFile::encodeName(saved.first()).constData(), &entry), 0);
        EXPECT_EQ(entry.st_mode & 0777, 0666 & ~umask);
    }
}

// The heap in use now, as the allocator counts it (live blocks only, so the address
// sanitizer's quarantine of freed blocks does not count).
std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc's mallinfo2 counts in uordblks the bytes of blocks currently allocated.
    return mallinfo2().uordblks;
#endif
}

TEST_F(UpdaterTest, EndlessDownloadStreamsToTheFileAndStopsAtItsLimit)
{
    // 96 << 20 is 100,663,296 bytes, the size limit given to the download.
    constexpr qint64 limit = 96 << 20;
    server.serve(QStringLiteral("/files/endless.tar.gz"), {200, QByteArray(64 * 1024, 'z'), {}, LocalHttpServer::Delivery::endless});
    serveFeed(rssFeed("Tavimor 1.4.0", server.url(QStringLiteral("/files/endless.tar.gz")).toEncoded()));
    updater->setDownloadLimits({10'000, 120'000, limit});
    updater->setAutomaticallyChecksForUpdates(true);
    updater->setAutomaticallyDownloadsUpdates(true);
    AlertRecorder alerts;

    const std::size_t before = heapInUse();
    std::size_t peak = before;
    // Samples the heap every 5 ms while the download runs; the peak must stay under 50 MiB, about
    // half the 96 MiB that passes through, so the body has to go to the file instead of being held
    // whole in memory.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, heapInUse()); });
    sampler.start(5);
    updater->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !failures.isEmpty() || !saved.isEmpty(); }, 120000));
    sampler.stop();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QStringLiteral("larger than %1 bytes").arg(limit))) << failures.first().toStdString();
    // Records the growth in the test's XML report as well, whatever the outcome.
    RecordProperty("heapGrowthBytes", std::to_string(peak - before));
    EXPECT_LT(peak - before, std::size_t(50) << 20) << "heap grew by " << (peak - before) << " bytes";
    // The oversized partial file was removed.
    EXPECT_FALSE(QDir(downloads).exists() && !QDir(downloads).isEmpty()); // nothing left behind
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(alerts.alerts().first().informativeText.contains(QStringLiteral("could not be downloaded")));
}

TEST_F(UpdaterTest, TricklingDownloadEndsAtTheTotalTime)
{
    server.serve(QStringLiteral("/files/slow.tar.gz"), {200, "slow", {}, LocalHttpServer::Delivery::trickle, 50});
    serveFeed(rssFeed("Tavimor 1.5.0", server.url(QStringLiteral("/files/slow.tar.gz")).toEncoded()));
    // The second value, 2000 ms, is the total time that the expected error quotes as 2 seconds.
    updater->setDownloadLimits({10'000, 2'000, UpdateDownloader::maxDownloadBytes});
    updater->setAutomaticallyChecksForUpdates(true);
    updater->setAutomaticallyDownloadsUpdates(true);
    AlertRecorder alerts;
    updater->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !failures.isEmpty() || !saved.isEmpty(); }, 20000));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QStringLiteral("did not finish within 2 seconds"))) << failures.first().toStdString();
    ASSERT_EQ(alerts.alerts().size(), 1);
    // The alert quotes the failure text in full.
    EXPECT_TRUE(alerts.alerts().first().informativeText.contains(failures.first()));
}

TEST_F(UpdaterTest, AutomaticChecksRunOnlyWhileEnabled)
{
    serveFeed(rssFeed("Tavimor 1.0.0", "https://example.com/t.tar.gz"));
    // Automatic checks are off, so start schedules nothing and no request is made.
    updater->start();
    EXPECT_FALSE(updater->isScheduled());
    testsupport::spinEventLoop(50);
    EXPECT_TRUE(server.requestedPaths().isEmpty());

    updater->setAutomaticallyChecksForUpdates(true);
    // Turning the setting on schedules checks at once, without another start, and turning it off
    // cancels them.
    EXPECT_TRUE(updater->isScheduled());
    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater->isScheduled());
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
}

} // namespace
