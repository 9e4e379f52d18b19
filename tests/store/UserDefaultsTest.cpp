#include "store/UserDefaults.h"

#include "SpecialFiles.h"
#include "tests/support/TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file looked at before any QSettings is made must be the one QSettings then opens.
TEST(UserDefaults, TheSettingsPathIsTheFileQSettingsUses)
{
    testsupport::ensureCoreApplication();
    EXPECT_EQ(userSettingsPath(), QSettings().fileName());
}

// What may stand at the settings file: only what QSettings can open without waiting passes.
struct SettingsFileKindCase {
    const char* name;
    std::function<bool(const QString& path)> make;
    const char* problem;
    friend void PrintTo(const SettingsFileKindCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsFileKind : public testing::TestWithParam<SettingsFileKindCase> {};

TEST_P(SettingsFileKind, IsToldWithoutOpeningTheFile)
{
    const QString path = testsupport::makeTempDir() + QStringLiteral("/Tavimor.conf");
    ASSERT_TRUE(GetParam().make(path));
    EXPECT_EQ(settingsFileKindProblem(path), QString::fromUtf8(GetParam().problem));
}

using special_files::makeNamedPipe;
using special_files::makeSocketFile;

INSTANTIATE_TEST_SUITE_P(
    UserDefaults, SettingsFileKind,
    testing::Values(
        SettingsFileKindCase{"Missing", [](const QString&) { return true; }, ""},
        SettingsFileKindCase{"RegularFile", [](const QString& path) { return testsupport::writeFile(path, "[General]\n"); },
                             ""},
        // QSettings tells a folder as an access error itself, without waiting.
        SettingsFileKindCase{"Folder", [](const QString& path) { return ::mkdir(qPrintable(path), 0700) == 0; }, ""},
        SettingsFileKindCase{"NamedPipe", makeNamedPipe, "it is a named pipe, not a regular file"},
        SettingsFileKindCase{"LinkToANamedPipe",
                             [](const QString& path) {
                                 return makeNamedPipe(path + QStringLiteral(".pipe")) &&
                                        ::symlink(qPrintable(path + QStringLiteral(".pipe")), qPrintable(path)) == 0;
                             },
                             "it is a named pipe, not a regular file"},
        SettingsFileKindCase{"Socket", makeSocketFile, "it is a socket, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
