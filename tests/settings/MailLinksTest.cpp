// Whether the desktop has a program for mail links, read from small application and
// configuration folders as a desktop lays them out.
#include "platform/desktop/MailLinks.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// One file the fixture writes before the check: path is taken relative to the temporary root, and
// its first folder decides whether it lands among the applications or the configuration.
struct File {
    const char* path; // below the fixture's root: apps/... (applications) or config/...
    const char* text;
};

// A named desktop layout and the answer hasMailProgram should give for it; the name also becomes
// the gtest instance suffix, so each must be unique and a valid identifier.
struct Case {
    const char* name;
    std::vector<File> files;
    bool hasMailProgram;
};

// Lists x-scheme-handler/mailto among its MimeType values, so a case that installs it under apps/
// expects a mail program.
const char* const kMailer = "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\n"
                            "MimeType=message/rfc822;x-scheme-handler/mailto;\n";
// Declares only text/plain, so it stands for an installed program that is not a mail handler
// unless mimeapps.list names it for mailto.
const char* const kEditor = "[Desktop Entry]\nType=Application\nName=Editor\nExec=edit %f\nMimeType=text/plain;\n";

// In AddedInMimeappsListBySubfolderId the file apps/kde/editor.desktop is named
// kde-editor.desktop, so the subfolder and a dash form its id; gone.desktop, listed first, has no
// file and must be skipped.
const std::vector<Case> kCases = {
    {"NothingInstalled", {}, false},
    {"OnlyOtherPrograms", {{"apps/editor.desktop", kEditor}}, false},
    {"AProgramThatDeclaresMailLinks", {{"apps/editor.desktop", kEditor}, {"apps/mail.desktop", kMailer}}, true},
    {"InASubfolder", {{"apps/kde/mail.desktop", kMailer}}, true},
    {"HiddenByTheUser",
     {{"apps/mail.desktop", "[Desktop Entry]\nHidden=true\nMimeType=x-scheme-handler/mailto;\n"}},
     false},
    {"DeclaredInAnotherGroup",
     {{"apps/editor.desktop", "[Desktop Entry]\nName=E\n[Desktop Action x]\nMimeType=x-scheme-handler/mailto;\n"}},
     false},
    {"ChosenInMimeappsList",
     {{"apps/editor.desktop", kEditor},
      {"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=editor.desktop\n"}},
     true},
    {"AddedInMimeappsListBySubfolderId",
     {{"apps/kde/editor.desktop", kEditor},
      {"config/mimeapps.list", "[Added Associations]\nx-scheme-handler/mailto=gone.desktop;kde-editor.desktop;\n"}},
     true},
    {"ChosenProgramIsNoLongerInstalled",
     {{"apps/editor.desktop", kEditor},
      {"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n"}},
     false},
};

class MailProgram : public testing::TestWithParam<Case> {};

TEST_P(MailProgram, IsFoundWhereTheDesktopWouldFindIt)
{
    testsupport::ensureCoreApplication();
    const QString root = testsupport::makeTempDir();
    for (const File& file : GetParam().files) {
        const QString path = root + QLatin1Char('/') + QString::fromUtf8(file.path);
        // mkpath creates the parent folders, which nested entries such as apps/kde/mail.desktop
        // need; the ASSERT stops the case before the check when the layout cannot be made.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(testsupport::writeFile(path, file.text));
    }
    // The second application folder is never created, so the lookup has to pass over a folder that
    // does not exist.
    EXPECT_EQ(hasMailProgram({root + QStringLiteral("/apps"), root + QStringLiteral("/missing")},
                             {root + QStringLiteral("/config")}),
              GetParam().hasMailProgram);
}

// The lambda names each instance after Case::name, e.g. MailProgram/Desktops.HiddenByTheUser.
INSTANTIATE_TEST_SUITE_P(Desktops, MailProgram, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
