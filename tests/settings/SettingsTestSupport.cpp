/*
 * Provides the shared setup of the settings tests: one QApplication made on first use and
 * destroyed by a gtest global environment once all tests have run, a hook that records alert
 * requests instead of showing them, a dark palette and a database in a fresh folder.
 * ensureApplication has to run before any widget is built. AlertRecorder installs its presenter
 * for its lifetime and removes it on destruction, so two recorders must not be alive at once.
 */
#include "tests/settings/SettingsTestSupport.h"

#include "store/RealmService.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <cstdlib>

namespace settingstest {

namespace {

// A function-local static, so the holder exists on first use whatever order files are initialised
// in, and TearDown can reset it.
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

// Registered during static initialisation; gtest takes ownership of the environment and calls its
// TearDown after the last test.
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

QApplication& ensureApplication()
{
    if (!application()) {
        testsupport::useTestFolders();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "tavimor-settings-test";
        static char* argv[] = {name, nullptr};
        application() = std::make_unique<QApplication>(argc, argv);
        // The About tab shows this version, which is why the window tests expect "Version 1.0.0".
        QApplication::setApplicationName(QStringLiteral("Tavimor"));
        QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    }
    return *application();
}

AlertRecorder::AlertRecorder(int answer) : answer_(answer)
{
    // answer_ is read when an alert comes in, not when the recorder is made, so answerWith changes
    // the answer for later alerts.
    setAlertPresenter([this](const AlertRequest& request) {
        alerts_.append(request);
        return answer_;
    });
}

AlertRecorder::~AlertRecorder()
{
    // Clearing the presenter stops a later alert from calling the lambda with this pointing at a
    // destroyed recorder.
    setAlertPresenter({});
}

std::unique_ptr<QMessageBox> dismissAlert(const AlertRequest& request, bool byEscape)
{
    std::unique_ptr<QMessageBox> box = makeAlertBox(request);
    // Shown first so the Escape key press reaches a visible box; the box is returned so the caller
    // can read what it reports after being dismissed.
    box->show();
    if (byEscape)
        QTest::keyClick(box.get(), Qt::Key_Escape);
    else
        box->close();
    return box;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor text(0xe8, 0xe8, 0xe8);
    p.setColor(QPalette::Window, QColor(0x1f, 0x1f, 0x1f));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x55));
    p.setColor(QPalette::Dark, QColor(0x15, 0x15, 0x15));
    p.setColor(QPalette::Light, QColor(0x48, 0x48, 0x48));
    p.setColor(QPalette::Link, QColor(0x4e, 0xa1, 0xff));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

std::unique_ptr<Realm> openTestRealm()
{
    RealmConfiguration configuration;
    // Each call makes its own temporary folder, so tests never share a database file.
    configuration.fileURL = testsupport::makeTempDir() + QStringLiteral("/default.realm");
    configuration.schemaVersion = kSchemaVersion;
    return Realm::open(configuration);
}

} // namespace settingstest
