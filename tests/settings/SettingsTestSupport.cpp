#include "tests/settings/SettingsTestSupport.h"

#include "store/RealmService.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>

namespace settingstest {

namespace {

std::unique_ptr<QApplication>& application()
{
    static std::unique_ptr<QApplication> app;
    return app;
}

// The application goes at the end of the test run, before the exit handlers take Qt's own
// globals away underneath it.
class ApplicationEnvironment : public testing::Environment {
public:
    void TearDown() override { application().reset(); }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

QApplication& ensureApplication()
{
    if (!application()) {
        testsupport::useTestFolders();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "tavimor-settings-test";
        static char* argv[] = {name, nullptr};
        application() = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tavimor"));
        QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    }
    return *application();
}

AlertRecorder::AlertRecorder(int answer) : answer_(answer)
{
    setAlertPresenter([this](const AlertRequest& request) {
        alerts_.append(request);
        return answer_;
    });
}

AlertRecorder::~AlertRecorder()
{
    setAlertPresenter({});
}

std::unique_ptr<Realm> openTestRealm()
{
    RealmConfiguration configuration;
    configuration.fileURL = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    configuration.schemaVersion = kSchemaVersion;
    return Realm::open(configuration);
}

} // namespace settingstest
