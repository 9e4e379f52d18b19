// The feed updater against a local HTTP server: results of a check, automatic checks and
// downloads, and the addresses it refuses.
#include "platform/updates/FeedUpdater.h"
#include "tests/settings/LocalHttpServer.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

QByteArray rssFeed(const QByteArray& title, const QByteArray& enclosure)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Tavimor</title>"
           "<item><title>Tavimor 0.9.0</title><enclosure url=\"https://example.com/old.tar.gz\"/></item>"
           "<item><title>" + title + "</title><enclosure url=\"" + enclosure + "\" length=\"5\"/></item>"
           "</channel></rss>";
}

QByteArray atomFeed(const QByteArray& version, const QByteArray& href)
{
    return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Tavimor</title>"
           "<entry><title>Release</title><version>" + version + "</version>"
           "<link rel=\"alternate\" href=\"https://example.com/notes\"/>"
           "<link rel=\"enclosure\" href=\"" + href + "\"/></entry></feed>";
}

class UpdaterTest : public ApplicationTest {
public: // the case table arranges through the fixture
    UpdaterTest()
    {
        QSettings settings;
        settings.remove(QStringLiteral("updater"));
        settings.setValue(QStringLiteral("updateFeedURL"), server.url(QStringLiteral("/feed.xml")));
        downloads = testsupport::makeTempDir() + QStringLiteral("/Downloads");
        updater = std::make_unique<FeedUpdater>(downloads);
        QObject::connect(updater.get(), &FeedUpdater::checkFinished,
                         [this](const UpdateCheckResult& result) { results << result; });
        QObject::connect(updater.get(), &FeedUpdater::downloadFinished, [this](const QString& path) { saved << path; });
        QObject::connect(updater.get(), &FeedUpdater::downloadFailed, [this](const QString& error) { failures << error; });
    }

    void serveFeed(const QByteArray& body, int status = 200) { server.serve(QStringLiteral("/feed.xml"), {status, body, {}}); }

    // A user-driven check, run to its end.
    UpdateCheckResult check()
    {
        const qsizetype before = results.size();
        updater->checkForUpdates();
        EXPECT_TRUE(testsupport::waitUntil([&] { return results.size() > before; }, 10000));
        return results.isEmpty() ? UpdateCheckResult{} : results.last();
    }

    LocalHttpServer server;
    ClosedLocalPort closedPort;
    QString downloads;
    std::unique_ptr<FeedUpdater> updater;
    QList<UpdateCheckResult> results;
    QStringList saved;
    QStringList failures;
};

struct CheckCase {
    const char* name;
    std::function<void(UpdaterTest&)> arrange;
    UpdateCheckResult::Outcome outcome;
    const char* alertMessage;
    const char* alertContains;
};

TEST_F(UpdaterTest, UserCheckShowsItsResult)
{
    using Outcome = UpdateCheckResult::Outcome;
    const CheckCase cases[] = {
        {"rss, newer", [](UpdaterTest& t) { t.serveFeed(rssFeed("Tavimor 1.2.0", "https://example.com/Tavimor-1.2.0.tar.gz")); },
         Outcome::updateAvailable, "A new version of Tavimor is available!", "https://example.com/Tavimor-1.2.0.tar.gz"},
        {"atom, newer", [](UpdaterTest& t) { t.serveFeed(atomFeed("1.10", "https://example.com/t-1.10.tar.gz")); },
         Outcome::updateAvailable, "A new version of Tavimor is available!", "Tavimor 1.10 is now available—you have 1.0.0"},
        {"same version", [](UpdaterTest& t) { t.serveFeed(rssFeed("Tavimor 1.0.0", "https://example.com/t.tar.gz")); },
         Outcome::upToDate, "You’re up to date!", "Tavimor 1.0.0 is currently the newest version available."},
        {"older version", [](UpdaterTest& t) { t.serveFeed(atomFeed("0.9.5", "https://example.com/t.tar.gz")); },
         Outcome::upToDate, "You’re up to date!", "1.0.0"},
        {"malformed feed", [](UpdaterTest& t) { t.serveFeed("<rss><channel><item><title>Tavimor 2.0</ti"); },
         Outcome::failed, "Update Error!", "malformed"},
        {"not a feed", [](UpdaterTest& t) { t.serveFeed("{\"version\": \"2.0\"}"); },
         Outcome::failed, "Update Error!", "not XML"},
        {"no version", [](UpdaterTest& t) { t.serveFeed(rssFeed("Latest release", "https://example.com/t.tar.gz").replace("Tavimor 0.9.0", "Old")); },
         Outcome::failed, "Update Error!", "names no version"},
        {"server error", [](UpdaterTest& t) { t.serveFeed("broken", 500); },
         Outcome::failed, "Update Error!", "An error occurred while checking for updates."},
        {"unreachable server",
         [](UpdaterTest& t) {
             QSettings().setValue(QStringLiteral("updateFeedURL"),
                                  QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(t.closedPort.port()));
         },
         Outcome::failed, "Update Error!", "refused"},
        {"insecure feed address",
         [](UpdaterTest&) { QSettings().setValue(QStringLiteral("updateFeedURL"), QStringLiteral("http://example.com/feed.xml")); },
         Outcome::failed, "Update Error!", "https"},
        {"redirect away from this machine",
         [](UpdaterTest& t) {
             t.server.serve(QStringLiteral("/feed.xml"), {302, "", {{"Location", "http://example.com/feed.xml"}}});
         },
         Outcome::failed, "Update Error!", "http://example.com/feed.xml"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue(QStringLiteral("updateFeedURL"), server.url(QStringLiteral("/feed.xml")));
        c.arrange(*this);
        AlertRecorder alerts;
        const UpdateCheckResult result = check();
        EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().messageText, QString::fromUtf8(c.alertMessage));
        EXPECT_TRUE(alerts.alerts().first().informativeText.contains(QString::fromUtf8(c.alertContains)))
            << alerts.alerts().first().informativeText.toStdString();
        EXPECT_EQ(alerts.alerts().first().style, c.outcome == Outcome::failed ? AlertStyle::warning : AlertStyle::informational);
    }
    EXPECT_TRUE(saved.isEmpty()); // a user-driven check downloads nothing
}

TEST_F(UpdaterTest, FeedParsingPicksTheNewestVersionAndItsDownload)
{
    const QUrl base(QStringLiteral("https://updates.example.com/tavimor/feed.xml"));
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
    EXPECT_EQ(item.downloadUrl, QUrl(QStringLiteral("https://updates.example.com/tavimor/files/b.tar.gz")));
}

TEST_F(UpdaterTest, DownloadNamesStayInsideTheFolder)
{
    struct Case {
        const char* url;
        const char* name;
    };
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

TEST_F(UpdaterTest, AutomaticCheckAtStartDownloadsOnceAndNeverAsAProgram)
{
    server.serve(QStringLiteral("/files/Tavimor-1.2.0.tar.gz"), {200, "archive bytes", {}});
    serveFeed(rssFeed("Tavimor 1.2.0", server.url(QStringLiteral("/files/Tavimor-1.2.0.tar.gz")).toEncoded()));
    updater->setAutomaticallyChecksForUpdates(true);
    updater->setAutomaticallyDownloadsUpdates(true);
    AlertRecorder alerts;

    updater->start();
    EXPECT_TRUE(updater->isScheduled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !saved.isEmpty() || !failures.isEmpty(); }, 10000));
    ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    const QString expected = downloads + QStringLiteral("/Tavimor-1.2.0.tar.gz");
    EXPECT_EQ(saved, QStringList{expected});
    EXPECT_EQ(testsupport::readFile(expected), QByteArray("archive bytes"));
    EXPECT_FALSE(QFileInfo(expected).isExecutable());
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden), QStringList{"Tavimor-1.2.0.tar.gz"});
    // The new version is announced once, without waiting for anyone.
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().messageText, QStringLiteral("A new version of Tavimor is available!"));

    // The next automatic check finds the file there: nothing fetched, replaced or announced again.
    ASSERT_TRUE(testsupport::writeFile(expected, "the user's copy"));
    const qsizetype requests = server.requestedPaths().size();
    QMetaObject::invokeMethod(updater.get(), [this] { updater->start(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return saved.size() == 2; }, 10000));
    EXPECT_EQ(testsupport::readFile(expected), QByteArray("the user's copy"));
    EXPECT_EQ(server.requestedPaths().size(), requests + 1); // the feed only
    EXPECT_EQ(alerts.alerts().size(), 1);
}

TEST_F(UpdaterTest, AutomaticCheckWithoutDownloadsOrWithAFailureSavesNothing)
{
    serveFeed(rssFeed("Tavimor 1.3.0", "http://example.com/insecure.tar.gz"));
    updater->setAutomaticallyChecksForUpdates(true);
    AlertRecorder alerts;
    updater->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.size() == 1; }, 10000));
    EXPECT_TRUE(saved.isEmpty());

    updater->setAutomaticallyDownloadsUpdates(true);
    QSettings().remove(QStringLiteral("updater/announcedVersion"));
    updater->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !failures.isEmpty(); }, 10000));
    EXPECT_TRUE(failures.first().contains(QStringLiteral("secure"))) << failures.first().toStdString();
    EXPECT_FALSE(QDir(downloads).exists() && !QDir(downloads).isEmpty());
}

TEST_F(UpdaterTest, AutomaticChecksRunOnlyWhileEnabled)
{
    serveFeed(rssFeed("Tavimor 1.0.0", "https://example.com/t.tar.gz"));
    updater->start();
    EXPECT_FALSE(updater->isScheduled());
    testsupport::spinEventLoop(50);
    EXPECT_TRUE(server.requestedPaths().isEmpty());

    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater->isScheduled());
    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater->isScheduled());
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
}

TEST_F(UpdaterTest, ControllerStartsItsUpdaterWhenAsked)
{
    QSettings().setValue(QStringLiteral("updater/automaticChecks"), true);
    UpdaterController idle(false, nullptr, nullptr);
    EXPECT_FALSE(static_cast<FeedUpdater&>(idle.updater()).isScheduled());
    UpdaterController started(true, nullptr, nullptr);
    EXPECT_TRUE(static_cast<FeedUpdater&>(started.updater()).isScheduled());
    QSettings().remove(QStringLiteral("updater"));
}

} // namespace
