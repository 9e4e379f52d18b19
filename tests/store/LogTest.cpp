/*
 * Tests Log, which echoes each entry to standard output and appends it to a log file, together
 * with the free log() function, globalLog() and escapedForLog(). Constructing a Log checks the
 * file's size, and a file at or over Log::maxSize (10,485,760 bytes, 10240 kb) is begun afresh
 * with a marker line; the same check runs again before each later entry. Other cases cover stamps
 * and time zones, the escaping and length bound of outside text, whole lines under concurrent
 * appends from two processes, and a log path that is deleted, moved, replaced, made read-only,
 * turned into a link or special file, or cut short by a file size limit. Helpers redirect standard
 * output to a pipe with no reader, or run work in a forked child with a timeout, so a failure
 * cannot block or kill the test runner.
 */
#include "store/Log.h"

#include "SpecialFiles.h"
#include "StdoutCapture.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A regex for the stamp that opens an entry: bracketed local date and time with four fractional
// digits (ten-thousandths of a second), followed by one space.
const QString kStamp = QStringLiteral(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{4}\] )");

// A size of -1 means no file exists before the start. The message is the size line expected on
// standard output.
struct StartOfRunCase {
    const char* name;
    qint64 size;
    bool rotates;
    const char* message;
    friend void PrintTo(const StartOfRunCase& c, std::ostream* os) { *os << c.name; }
};

class StartOfRunCheck : public testing::TestWithParam<StartOfRunCase> {};

// Construction alone performs the size check, and the file is read back before any print so the
// check's effect is seen apart from the entry's.
TEST_P(StartOfRunCheck, RotatesFromTheMaximumSizeOnAndOnlyThen)
{
    const StartOfRunCase& c = GetParam();
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    // Only non-negative sizes create the file. The Missing case starts with no file at all.
    if (c.size >= 0) {
        ASSERT_TRUE(testsupport::writeFile(path, QByteArray(c.size, 'x')));
    }

    StdoutCapture out;
    const Log log(path);
    const bool existsAfterCheck = QFileInfo::exists(path);
    const QByteArray afterCheck = testsupport::readFile(path);
    const QByteArray header = "\n\n--- New execution v1.0.0 ---";
    log.print(QString::fromUtf8(header));
    const QString printed = out.text();

    // The run header is the next entry: it neither rotates again nor tells of a size.
    EXPECT_EQ(printed, QStringLiteral("Log path: ") + path + QStringLiteral("\n") + QString::fromUtf8(c.message) +
                           QStringLiteral("\n") + QString::fromUtf8(header) + QStringLiteral("\n\n\n"));
    if (c.rotates) {
        // Rotation replaces the whole content with the marker, which has no line break of its own.
        // The header's leading "\n\n" then ends the marker line and leaves one empty line.
        EXPECT_EQ(afterCheck, QByteArray("--- Starting new log file ---"));
        EXPECT_EQ(testsupport::readFile(path), "--- Starting new log file ---" + header + '\n');
    } else if (c.size >= 0) {
        EXPECT_EQ(afterCheck.size(), c.size); // untouched
        EXPECT_EQ(testsupport::readFile(path), QByteArray(c.size, 'x') + header + '\n');
    } else {
        EXPECT_FALSE(existsAfterCheck); // the check alone creates nothing
        EXPECT_EQ(testsupport::readFile(path), header + '\n');
    }
}

// Sizes are reported in whole kb rounded down: 10,485,759 bytes gives 10239 kb, and 10,485,760 +
// 4096 gives 10244 kb. Rotation happens from exactly the maximum upward.
INSTANTIATE_TEST_SUITE_P(
    Log, StartOfRunCheck,
    testing::Values(
        StartOfRunCase{"AtMaximum", 10'485'760, true,
                       "INFO: Log file size (10240 kb) exceeded maximum size (10240 kb). Rotating log file."},
        StartOfRunCase{"OneByteUnder", 10'485'759, false,
                       "INFO: Current log size: 10239 kb. Below maximum size 10240 kb. Keeping current log file."},
        // Closer to the maximum than the run header is long.
        StartOfRunCase{"TwentyBytesUnder", 10'485'740, false,
                       "INFO: Current log size: 10239 kb. Below maximum size 10240 kb. Keeping current log file."},
        StartOfRunCase{"WellOver", 10'485'760 + 4096, true,
                       "INFO: Log file size (10244 kb) exceeded maximum size (10240 kb). Rotating log file."},
        StartOfRunCase{"Missing", -1, false,
                       "INFO: Current log size: 0 kb. Below maximum size 10240 kb. Keeping current log file."}),
    [](const auto& info) { return std::string(info.param.name); });

// With the file at exactly the maximum, the marker, one empty line and then the header line must
// result.
TEST(Log, RunHeaderAfterRotationLeavesOneEmptyLine)
{
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    ASSERT_TRUE(testsupport::writeFile(path, QByteArray(Log::maxSize, 'x')));
    StdoutCapture out;
    const Log log(path);
    log.print(QStringLiteral("\n\n--- New execution v1.0.0 ---"));

    EXPECT_EQ(testsupport::readFile(path), QByteArray("--- Starting new log file ---\n\n--- New execution v1.0.0 ---\n"));
}

// write appends text as given, with no line break and no stamp, and stores the check mark as
// UTF-8.
TEST(Log, FirstWriteCreatesTheFileAndLaterWritesAppend)
{
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    StdoutCapture out;
    const Log log(path);
    log.write(QStringLiteral("one "));
    log.write(QStringLiteral("two ✅"));

    EXPECT_EQ(testsupport::readFile(path), QByteArray("one two ✅"));
}

// The parent path is a regular file, so opening fails whatever the permissions, even for root. The
// echo to standard output must still happen.
TEST(Log, UnwritableFileLosesTheTextForTheFileOnly)
{
    // A file cannot be made below a regular file, whoever runs the test.
    const QString blocker = testsupport::makeTempDir() + QStringLiteral("/not-a-folder");
    ASSERT_TRUE(testsupport::writeFile(blocker, "x"));
    const QString path = blocker + QStringLiteral("/log.txt");

    StdoutCapture out;
    const Log log(path);
    log.print(QStringLiteral("still shown"));
    const QString printed = out.text();

    EXPECT_TRUE(printed.endsWith(QStringLiteral("still shown\n\n\n"))) << printed.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// While it lives, standard output is a pipe whose reader has gone.
class StdoutWithoutReader {
public:
    // Standard output is flushed first so buffered text reaches the real output. Closing both pipe
    // ends except the duplicate on STDOUT_FILENO makes every later write fail with a broken pipe
    // and raise SIGPIPE.
    StdoutWithoutReader()
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) ADD_FAILURE() << "no pipe";
        std::fflush(stdout);
        savedStdout_ = ::dup(STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[1]);
        ::close(pipeEnds[0]); // the reader is gone
    }
    // clearerr drops the error flag that the failed writes left on the stdout stream before the
    // saved descriptor is put back, so later output is not refused.
    ~StdoutWithoutReader()
    {
        std::fflush(stdout);
        std::clearerr(stdout);
        ::dup2(savedStdout_, STDOUT_FILENO);
        ::close(savedStdout_);
    }
    StdoutWithoutReader(const StdoutWithoutReader&) = delete;
    StdoutWithoutReader& operator=(const StdoutWithoutReader&) = delete;

private:
    int savedStdout_ = -1;
};

// SIGPIPE terminates a process by default, so reaching the checks shows that the two echoes did
// not stop the program. The capture must still hold both entries.
TEST(Log, StandardOutputWithoutAReaderDoesNotStopTheProgram)
{
    testsupport::LogCapture capture;
    const QString secondEntry = QStringLiteral("and nobody reads this either");
    {
        const StdoutWithoutReader brokenPipe;
        log("nobody reads this");
        log(secondEntry);
    }
    EXPECT_EQ(capture.messages(), (QStringList{QStringLiteral("nobody reads this"), secondEntry}));
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    // A SIGPIPE left pending would be delivered as soon as something unblocked it, so none may
    // remain.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0); // nothing left to strike later
}

// A caller that blocks SIGPIPE itself keeps its own pending one; the one the echo raises is
// taken off again.
struct CallerPipeSignalCase {
    const char* name;
    bool pendingBefore;
    friend void PrintTo(const CallerPipeSignalCase& c, std::ostream* os) { *os << c.name; }
};

class PipeSignalBlockedByTheCaller : public testing::TestWithParam<CallerPipeSignalCase> {};

// SIGPIPE is blocked in this thread, and when pendingBefore is set one is raised so it is already
// pending before the log writes to the broken pipe.
TEST_P(PipeSignalBlockedByTheCaller, StaysPendingOnlyWhenItWasBefore)
{
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t callerMask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeSignal, &callerMask), 0);
    if (GetParam().pendingBefore) {
        // With the signal blocked, pthread_kill only marks it pending, so the test keeps running.
        ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
    }

    {
        const StdoutWithoutReader brokenPipe;
        const Log log(path);
        log.print(QStringLiteral("nobody reads this"));
    }

    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    const bool pendingAfter = sigismember(&pending, SIGPIPE) == 1;
    if (pendingAfter) {
        const timespec noWait{};
        // A zero timeout consumes the pending SIGPIPE, so restoring the caller's mask below cannot
        // deliver it and kill the test.
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    EXPECT_EQ(pendingAfter, GetParam().pendingBefore);
    // The file still receives the entry even though the echo went nowhere.
    EXPECT_EQ(testsupport::readFile(path), QByteArray("nobody reads this\n"));
}

INSTANTIATE_TEST_SUITE_P(Log, PipeSignalBlockedByTheCaller,
                         testing::Values(CallerPipeSignalCase{"AlreadyPending", true},
                                         CallerPipeSignalCase{"NotPending", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Log, EntryHasOneStampOnItsFirstLineAndEndsWithOneLineBreak)
{
    testsupport::LogCapture capture;
    StdoutCapture out;
    // Arguments are joined with spaces after the message, so 42 and true become " 42 true". Only
    // the first line carries the stamp.
    log("Devices:\n  0. first\n  1. second", 42, true);
    const QString printed = out.text();

    const QRegularExpression entry(QStringLiteral("^") + kStamp +
                                   QStringLiteral("Devices:\n  0\\. first\n  1\\. second 42 true\n$"));
    EXPECT_TRUE(entry.match(capture.text()).hasMatch()) << capture.text().toStdString();
    // Standard output gets each of the two pieces with a line break of its own.
    const QRegularExpression echoed(kStamp + QStringLiteral("Devices:\n  0\\. first\n  1\\. second 42 true\n\n\n$"));
    EXPECT_TRUE(echoed.match(printed).hasMatch()) << printed.toStdString();
}

// The stamp is the wall clock of the zone in force when the entry is written, a change of
// zone while the program runs included.
TEST(Log, StampFollowsTheTimeZoneInForce)
{
    const QByteArray savedZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    struct ZoneCase {
        const char* tz;
        int offsetSeconds; // east of UTC
    };
    // In POSIX TZ strings the sign is inverted. "AAA-05:30" lies 5 h 30 min east of UTC (19800 s),
    // and "BBB+03" lies 3 h west (-10800 s).
    for (const ZoneCase zone : {ZoneCase{"AAA-05:30", 5 * 3600 + 1800}, ZoneCase{"BBB+03", -3 * 3600}}) {
        SCOPED_TRACE(zone.tz);
        ::setenv("TZ", zone.tz, 1);
        testsupport::LogCapture capture;
        StdoutCapture out;
        // before and after are widened by 1 ms because the stamp is truncated to ten-thousandths
        // of a second and compared at millisecond steps.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        log("stamped");
        const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

        const QRegularExpression stamp(QStringLiteral(R"(^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.(\d{4})\] stamped\n$)"));
        const QRegularExpressionMatch match = stamp.match(capture.text());
        ASSERT_TRUE(match.hasMatch()) << capture.text().toStdString();
        // The stamp's local wall time is read as if it were UTC. Subtracting the zone's offset
        // then gives the real UTC instant to compare with.
        QDateTime written = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        written.setTimeSpec(Qt::UTC);
        // The four fractional digits are ten-thousandths of a second, so dividing by 10 gives
        // milliseconds.
        written = written.addMSecs(match.captured(2).toLongLong() / 10).addSecs(-zone.offsetSeconds);
        EXPECT_LE(before, written);
        EXPECT_LE(written, after);
    }
    if (hadZone)
        ::setenv("TZ", savedZone.constData(), 1);
    else
        ::unsetenv("TZ");
    // tzset makes the C library reread TZ after it is restored, so later tests see the original
    // zone.
    tzset();
}

TEST(Log, LocationItemIsWrittenAsEncodedUrlText)
{
    testsupport::LogCapture capture;
    StdoutCapture out;
    // A QUrl argument is logged in its encoded form: non-ASCII letters as UTF-8 percent escapes
    // and spaces as %20.
    log("Realm file:", QUrl::fromLocalFile(QStringLiteral("/data/Jörg Müller/default.realm")));

    EXPECT_EQ(capture.messages(),
              QStringList{QStringLiteral("Realm file: file:///data/J%C3%B6rg%20M%C3%BCller/default.realm")});
}

TEST(Log, RunHeaderIsWrittenWithoutStamp)
{
    testsupport::LogCapture capture;
    StdoutCapture out;
    // The run header goes through print, which adds no stamp, unlike log().
    globalLog().print(QStringLiteral("\n\n--- New execution v1.0.0 ---"));

    EXPECT_EQ(capture.text(), QStringLiteral("\n\n--- New execution v1.0.0 ---\n"));
}

TEST(Log, SizeMessagesAndLogPathReachOnlyStandardOutput)
{
    // Constructing the capture creates the global log, so its size message and path line have
    // already been printed by the time the file is read.
    testsupport::LogCapture capture; // creates the global log
    log("after start");
    const QString text = QString::fromUtf8(testsupport::readFile(globalLog().logPath()));

    EXPECT_FALSE(text.contains(QStringLiteral("Log path: ")));
    EXPECT_FALSE(text.contains(QStringLiteral("INFO: Current log size")));
    EXPECT_TRUE(text.contains(QStringLiteral("] after start\n")));
}

TEST(Log, LogFileURLCreatesAMissingFolder)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString dataHome = testsupport::makeTempDir() + QStringLiteral("/not/yet/there");
    ::setenv("XDG_DATA_HOME", qPrintable(dataHome), 1);
    // XDG_DATA_HOME points at a folder that does not exist yet, so the call itself must create the
    // application folder below it.
    const QUrl url = logFileURL();
    ::setenv("XDG_DATA_HOME", saved.constData(), 1);

    EXPECT_EQ(url.toLocalFile(), dataHome + QStringLiteral("/Tavimor/log.txt"));
    EXPECT_TRUE(QDir(dataHome + QStringLiteral("/Tavimor")).exists());
}

} // namespace

namespace {

struct EscapeCase {
    const char* name;
    QString outside;
    QString written;
    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class OutsideText : public testing::TestWithParam<EscapeCase> {};

// escapedForLog rewrites outside text so that it cannot end a line, move the cursor or reverse
// display order, which keeps each value inside its own entry.
TEST_P(OutsideText, IsWrittenSoThatItCannotBeginALine)
{
    EXPECT_EQ(escapedForLog(GetParam().outside), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Log, OutsideText,
    testing::Values(
        EscapeCase{"Plain", QStringLiteral("alsa_output.usb-Headset-00 · Kopfhörer ✅"),
                   QStringLiteral("alsa_output.usb-Headset-00 · Kopfhörer ✅")},
        EscapeCase{"LineFeed", QStringLiteral("Mic\n[2026-01-01T00:00:00.0000] forged"),
                   QStringLiteral("Mic\\n[2026-01-01T00:00:00.0000] forged")},
        EscapeCase{"CarriageReturn", QStringLiteral("a\r\nb"), QStringLiteral("a\\r\\nb")},
        EscapeCase{"UnicodeSeparators", QString::fromUtf16(u"a\u2028b\u2029c\u0085d"), QStringLiteral("a\\u2028b\\u2029c\\u0085d")},
        EscapeCase{"DirectionControls", QString::fromUtf16(u"a\u202Eb\u202Ac\u202Bd\u2066e\u2067f\u2068g\u2069h"),
                   QStringLiteral("a\\u202eb\\u202ac\\u202bd\\u2066e\\u2067f\\u2068g\\u2069h")},
        EscapeCase{"NeighboursOfTheDirectionControlsStay", QString::fromUtf16(u"a\u2029\u202Fb\u2065\u206Ac"),
                   QString::fromUtf16(u"a\\u2029\u202Fb\u2065\u206Ac")},
        EscapeCase{"TerminalControls", QStringLiteral("a\x1b[2Jb\x7f\x0b"), QStringLiteral("a\\x1b[2Jb\\x7f\\x0b")},
        EscapeCase{"TabStays", QStringLiteral("a\tb"), QStringLiteral("a\tb")},
        // The control sequence introducer of a terminal, and the other C1 controls.
        EscapeCase{"C1Controls", QString::fromUtf16(u"D\u009Be\u0080f\u009F"), QStringLiteral("D\\u009be\\u0080f\\u009f")},
        EscapeCase{"DirectionMarks", QString::fromUtf16(u"a\u200Eb\u200Fc\u061Cd"), QStringLiteral("a\\u200eb\\u200fc\\u061cd")},
        EscapeCase{"NeighboursOfTheControlsAndMarksStay", QString::fromUtf16(u"a\u00A0b\u200Dc\u2010d\u061Be\u061Df"),
                   QString::fromUtf16(u"a\u00A0b\u200Dc\u2010d\u061Be\u061Df")},
        // A value from outside is logged whole up to its bound, beyond it as its start and length.
        EscapeCase{"LongestValueWrittenWhole", QString(256, QLatin1Char('u')), QString(256, QLatin1Char('u'))},
        EscapeCase{"OneCharacterOverTheBound", QString(257, QLatin1Char('u')),
                   QString(256, QLatin1Char('u')) + QStringLiteral("… (257 characters)")},
        EscapeCase{"HugeValue", QString(5 * 1024 * 1024, QLatin1Char('u')),
                   QString(256, QLatin1Char('u')) + QStringLiteral("… (5242880 characters)")},
        EscapeCase{"CutBeforeACharacterOfTwoCodeUnits", QString(255, QLatin1Char('u')) + QString::fromUtf16(u"😀😀"),
                   QString(255, QLatin1Char('u')) + QStringLiteral("… (257 characters)")},
        EscapeCase{"BoundCountsCharactersBeforeEscaping", QString(300, QLatin1Char('\n')),
                   QStringLiteral("\\n").repeated(256) + QStringLiteral("… (300 characters)")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Log, EntriesOfTwoProcessesAppendingAtOnceStayWhole)
{
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    // 400 entries per process, each over 3000 characters, give the two writers plenty of chances
    // to interleave inside a line.
    constexpr int kEntries = 400;
    // Long enough that two writes of one entry would show if they could be separated.
    const QString body = QString(3000, QLatin1Char('x'));
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    {
        // Both processes send standard output to /dev/null so the echo of 800 long entries neither
        // floods nor interleaves the test's own output.
        const int devNull = ::open("/dev/null", O_WRONLY);
        const int savedStdout = ::dup(STDOUT_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        const Log log(path);
        const QString who = child == 0 ? QStringLiteral("child ") : QStringLiteral("parent ");
        for (int i = 0; i < kEntries; ++i) log.print(who + body, QStringLiteral("\n"));
        std::fflush(stdout);
        ::dup2(savedStdout, STDOUT_FILENO);
        ::close(savedStdout);
        ::close(devNull);
        // _exit ends the child without running test-framework teardown or exit handlers that
        // belong to the parent.
        if (child == 0) ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // Every non-empty line must be one complete entry from either process, and their count must
    // equal the entries written.
    const QStringList lines = QString::fromUtf8(testsupport::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 2 * kEntries);
    for (const QString& line : lines)
        ASSERT_TRUE(line == QStringLiteral("child ") + body || line == QStringLiteral("parent ") + body)
            << line.left(80).toStdString();
}

TEST(Log, AnEntryCutShortDoesNotGlueTheNextOneOntoIt)
{
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    StdoutCapture out;
    const Log log(path);
    log.print(QStringLiteral("first"));
    {
        // "first\n" uses 6 of the 10 allowed bytes, so only "seco" of the second entry fits and
        // the third finds no room.
        const testsupport::FileSizeLimit nearlyFull(10);
        log.print(QStringLiteral("second, cut short"));
        log.print(QStringLiteral("third, lost"));
    }
    log.print(QStringLiteral("fourth"));
    // Once the limit is gone, a line break is written before "fourth" so that it begins its own
    // line instead of continuing "seco".
    EXPECT_EQ(testsupport::readFile(path), QByteArray("first\nseco\nfourth\n"));
}

} // namespace

namespace {

// Files below one folder, by name relative to it; no content means the file must not exist.
struct ExpectedFile {
    const char* name;
    std::optional<QByteArray> content;
};

// What happens to log.txt (in base/logs) between two entries of a log that keeps it open.
struct PathChangeCase {
    const char* name;
    std::function<void(const QString& base)> change;
    std::vector<ExpectedFile> files;
    friend void PrintTo(const PathChangeCase& c, std::ostream* os) { *os << c.name; }
};

class LogFileChangedWhileOpen : public testing::TestWithParam<PathChangeCase> {};

// Between two entries the path changes in each case's own way. The second entry must land in
// whatever file the path names at that moment, and it must always reach standard output.
TEST_P(LogFileChangedWhileOpen, NextEntryGoesToTheFileThePathNamesNow)
{
    const PathChangeCase& c = GetParam();
    const QString base = testsupport::makeTempDir();
    ASSERT_TRUE(QDir(base).mkdir(QStringLiteral("logs")));
    StdoutCapture out;
    const Log log(base + QStringLiteral("/logs/log.txt"));
    log.print(QStringLiteral("first"));
    c.change(base);
    log.print(QStringLiteral("second"));

    EXPECT_TRUE(out.text().endsWith(QStringLiteral("second\n\n\n"))); // shown in any case
    for (const ExpectedFile& file : c.files) {
        const QString path = base + QLatin1Char('/') + QString::fromUtf8(file.name);
        if (file.content)
            EXPECT_EQ(testsupport::readFile(path), *file.content) << file.name;
        else
            EXPECT_FALSE(QFileInfo::exists(path)) << file.name;
    }
}

// Deleted and MovedAway make the second entry create a new log.txt; the moved file keeps only
// "first". ReplacedByAnotherFile appends after the replacement's own text. FolderReplacedByAFile
// leaves no writable path, so the entry is lost to the file and the moved-away log keeps only
// "first".
INSTANTIATE_TEST_SUITE_P(
    Log, LogFileChangedWhileOpen,
    testing::Values(
        PathChangeCase{"Deleted", [](const QString& base) { QFile::remove(base + QStringLiteral("/logs/log.txt")); },
                       {{"logs/log.txt", QByteArray("second\n")}}},
        PathChangeCase{"MovedAway",
                       [](const QString& base) {
                           QFile::rename(base + QStringLiteral("/logs/log.txt"), base + QStringLiteral("/logs/log-old.txt"));
                       },
                       {{"logs/log.txt", QByteArray("second\n")}, {"logs/log-old.txt", QByteArray("first\n")}}},
        PathChangeCase{"ReplacedByAnotherFile",
                       [](const QString& base) {
                           testsupport::writeFile(base + QStringLiteral("/logs/other.txt"), "other\n");
                           ::rename(qPrintable(base + QStringLiteral("/logs/other.txt")),
                                    qPrintable(base + QStringLiteral("/logs/log.txt")));
                       },
                       {{"logs/log.txt", QByteArray("other\nsecond\n")}}},
        // A second instance starting finds the file at the maximum size and starts a new one.
        PathChangeCase{"RotatedByAnotherProcess",
                       [](const QString& base) {
                           const QString path = base + QStringLiteral("/logs/log.txt");
                           ::truncate(qPrintable(path), off_t(Log::maxSize));
                           // Constructing the second Log alone runs the start check and writes the
                           // marker. Our log then appends "second" right after it, with no line
                           // break between.
                           const Log secondInstance(path);
                       },
                       {{"logs/log.txt", QByteArray("--- Starting new log file ---second\n")}}},
        // The path cannot name a file any more: the entry is lost for the file, and does not
        // go to the one moved away.
        PathChangeCase{"FolderReplacedByAFile",
                       [](const QString& base) {
                           QDir(base).rename(QStringLiteral("logs"), QStringLiteral("logs-old"));
                           testsupport::writeFile(base + QStringLiteral("/logs"), "x");
                       },
                       {{"logs-old/log.txt", QByteArray("first\n")}, {"logs/log.txt", std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Log, AFileMadeReadOnlyWhileOpenTakesNoEntriesUntilWritableAgain)
{
    const testsupport::HonourFilePermissions asForAnyUser;
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    StdoutCapture out;
    const Log log(path);
    log.print(QStringLiteral("first"));
    // Removing every write permission makes the second entry's write fail. It is still echoed, and
    // the next writable entry follows "first" directly.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    log.print(QStringLiteral("second, refused"));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    log.print(QStringLiteral("third"));

    EXPECT_EQ(testsupport::readFile(path), QByteArray("first\nthird\n"));
    EXPECT_TRUE(out.text().contains(QStringLiteral("second, refused\n")));
}

// Each log holds the file open; every entry still goes to the end, after the other's.
TEST(Log, TwoLogsOfOneFileTakeTurnsWithoutOverwritingEachOther)
{
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    StdoutCapture out;
    // Each log writes at the current end of the file, so the longer second entry is never
    // overwritten by the first log's next one.
    const Log first(path);
    const Log second(path);
    first.print(QStringLiteral("one from the first"));
    second.print(QStringLiteral("one from the second, longer"));
    first.print(QStringLiteral("two from the first"));
    second.print(QStringLiteral("two"));

    EXPECT_EQ(testsupport::readFile(path),
              QByteArray("one from the first\none from the second, longer\ntwo from the first\ntwo\n"));
}

} // namespace

namespace {

// A file that grows near or past the maximum size while the program runs (another process's
// entries, or our own): before an entry, a file that has reached the maximum is begun afresh,
// by the rule of the start, so it passes the maximum by one entry at most.
struct RunningSizeCase {
    const char* name;
    // The size the file is truncated or extended to just before the entry under test.
    qint64 sizeBefore;
    const char* entry; // written with its line break
    bool startsAfresh;
    friend void PrintTo(const RunningSizeCase& c, std::ostream* os) { *os << c.name; }
};

class LogSizeWhileRunning : public testing::TestWithParam<RunningSizeCase> {};

// The size is checked again before each entry, not only at the start, so an entry finding the file
// at 10,485,760 bytes or more begins it afresh first.
TEST_P(LogSizeWhileRunning, AFileThatHasReachedTheMaximumIsBegunAfreshBeforeTheEntry)
{
    const RunningSizeCase& c = GetParam();
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    StdoutCapture out;
    const Log log(path);
    log.print(QStringLiteral("first"));
    // The file is set to the case's size after the first entry, so the constructor's start check
    // plays no part.
    ASSERT_EQ(::truncate(qPrintable(path), off_t(c.sizeBefore)), 0);
    const QByteArray entry = QByteArray(c.entry) + '\n';
    log.print(QString::fromUtf8(c.entry));

    const QByteArray written = testsupport::readFile(path);
    // The size is shown in kb rounded down: 10,485,760 + 4096 bytes shifted right by 10 gives
    // 10244.
    const QString rotating = QStringLiteral("INFO: Log file size (%1 kb) exceeded maximum size (10240 kb). Rotating log file.\n")
                                 .arg(c.sizeBefore >> 10);
    if (c.startsAfresh) {
        // The file's first line ends before the entry, once.
        const QByteArray lineBreak = entry.startsWith('\n') ? QByteArray() : QByteArray("\n");
        EXPECT_EQ(written, "--- Starting new log file ---" + lineBreak + entry);
        EXPECT_EQ(out.text().count(rotating), 1) << out.text().right(300).toStdString();
    } else {
        // Below the maximum, the entry is simply appended, even when the entry then carries the
        // file past the maximum (10,485,740 plus 34 bytes).
        EXPECT_EQ(written.size(), c.sizeBefore + entry.size());
        EXPECT_TRUE(written.endsWith(entry));
        EXPECT_FALSE(out.text().contains(QStringLiteral("Rotating log file")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Log, LogSizeWhileRunning,
    testing::Values(RunningSizeCase{"OneByteUnder", 10'485'759, "entry", false},
                    RunningSizeCase{"TwentyBytesUnderWithALongerEntry", 10'485'740, "an entry longer than twenty bytes", false},
                    RunningSizeCase{"AtMaximum", 10'485'760, "entry", true},
                    RunningSizeCase{"WellOver", 10'485'760 + 4096, "entry", true},
                    RunningSizeCase{"RunHeaderAtMaximum", 10'485'760, "\n\n--- New execution v1.0.0 ---", true},
                    RunningSizeCase{"SmallFile", 1000, "entry", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Entries keep coming: the file is begun afresh once and goes on from there.
TEST(Log, AFileThatKeepsGrowingPassesTheMaximumByOneEntryAtMost)
{
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    // The start size is 1000 bytes below the maximum, so the constructor keeps the file.
    ASSERT_TRUE(testsupport::writeFile(path, QByteArray(Log::maxSize - 1000, 'x')));
    StdoutCapture out;
    const Log log(path);
    std::uint64_t largest = 0;
    for (int i = 0; i < 30; ++i) {
        // Each entry is 99 letters plus its line break, 100 bytes in all, and the letter shifts
        // with i so that each entry can be told apart.
        log.print(QString(99, QLatin1Char('a' + i % 26)));
        largest = std::max(largest, std::uint64_t(QFileInfo(path).size()));
    }
    // Ten entries, letters a to j, reach exactly 10,485,760 bytes. The eleventh, i = 10 with
    // letter 'k', finds the maximum reached and begins afresh, so the file never passes it.
    EXPECT_EQ(largest, Log::maxSize); // ten entries bring it there, the eleventh begins it afresh
    const QByteArray written = testsupport::readFile(path);
    EXPECT_TRUE(written.startsWith("--- Starting new log file ---\n" + QByteArray(99, 'a' + 10) + '\n'));
    // The final file is the 29-byte marker, one line break and the 20 entries k onward at 100
    // bytes each, 2030 bytes in all.
    EXPECT_EQ(written.size(), 29 + 1 + 20 * 100);
}

// The log at path became a regular file holding every entry from "second" on ("first" too
// when the file was there before the start), and one stamped warning of what it replaced.
void expectReplacedByARegularFile(const QString& path, const QString& whatWasThere, const QString& notWrittenText,
                                  bool beforeStart)
{
    const QFileInfo file(path);
    EXPECT_FALSE(file.isSymLink());
    // A named pipe left in place would make reading the file wait for a writer, so the type is
    // checked before reading.
    ASSERT_TRUE(file.isFile()) << "still no regular file: reading it could wait for good";
    const QString written = QString::fromUtf8(testsupport::readFile(path));
    const QString notice = QStringLiteral("⚠️ WARNING - the log file was ") + whatWasThere +
                           QStringLiteral("; it is replaced by a regular file and nothing is written ") + notWrittenText +
                           QLatin1Char('\n');
    // The notice is written once, even though more than one entry follows the replacement.
    EXPECT_EQ(written.count(notice), 1) << written.toStdString();
    EXPECT_TRUE(written.endsWith(QStringLiteral("third\n"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("second\n")));
    // "first" survives only when the odd file was planted before the log opened. Planted later,
    // the file holding "first" is the one removed.
    EXPECT_EQ(written.contains(QStringLiteral("first\n")), beforeStart);
    // The notice is preceded by a line break and a stamp, which shows it was logged as an entry of
    // its own and not glued to another.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\n") + kStamp + QRegularExpression::escape(notice)).match(written).hasMatch())
        << "the notice is a stamped entry of its own";
}

// A link where log.txt belongs, planted before the start or while the log is open: nothing is
// written through it, log.txt becomes a regular file, and one entry says what was there.
struct PlantedLinkCase {
    const char* name;
    bool beforeStart;
    bool targetExists;
    friend void PrintTo(const PlantedLinkCase& c, std::ostream* os) { *os << c.name; }
};

class LogFileLink : public testing::TestWithParam<PlantedLinkCase> {};

TEST_P(LogFileLink, IsReplacedByARegularFileAndNothingIsWrittenThroughIt)
{
    const PlantedLinkCase& c = GetParam();
    const QString base = testsupport::makeTempDir();
    const QString path = base + QStringLiteral("/log.txt");
    const QString target = base + QStringLiteral("/private.txt");
    const QByteArray secret = "someone's private file\n";
    if (c.targetExists) {
        ASSERT_TRUE(testsupport::writeFile(target, secret));
        // The target belongs to the test user and is writable, so only the log's refusal can keep
        // the entries out of it.
        ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    // Removing log.txt first lets the link take its place, whether or not the log already created
    // the file.
    const auto plant = [&] {
        QFile::remove(path);
        ASSERT_EQ(::symlink(qPrintable(target), qPrintable(path)), 0);
    };
    if (c.beforeStart) plant();

    StdoutCapture out;
    const Log log(path);
    log.print(QStringLiteral("first"));
    if (!c.beforeStart) plant();
    log.print(QStringLiteral("second"));
    log.print(QStringLiteral("third"));

    // The link's target keeps its text unchanged, and a dangling link must not have its missing
    // target created.
    if (c.targetExists)
        EXPECT_EQ(testsupport::readFile(target), secret);
    else
        EXPECT_FALSE(QFileInfo::exists(target));
    expectReplacedByARegularFile(path, QStringLiteral("a link to '") + target + QLatin1Char('\''),
                                 QStringLiteral("through the link"), c.beforeStart);
}

INSTANTIATE_TEST_SUITE_P(Log, LogFileLink,
                         testing::Values(PlantedLinkCase{"BeforeTheStart", true, true},
                                         PlantedLinkCase{"WhileOpen", false, true},
                                         PlantedLinkCase{"DanglingBeforeTheStart", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs work in a child process, its standard output discarded, and waits for the child to end:
// a write that blocks for good fails the test instead of hanging it. True when the child
// ended by itself.
bool endsInAChildProcess(const std::function<void()>& work)
{
    // Flushing before fork keeps the child from writing the parent's buffered output again.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        // Running the work in the child means that a write blocking on a pipe, or a signal killing
        // the process, cannot affect the test runner.
        work();
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    // waitpid with WNOHANG is polled for up to 30 seconds, so a blocked child counts as a failure
    // instead of hanging the test.
    const bool ended = testsupport::pollUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30'000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    // The result is true only when the child exited by itself with status 0. A crash or a kill by
    // signal counts as not ending.
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another kind of file where log.txt belongs, planted before the start or while the log is
// open: no entry waits for it or goes into it, log.txt becomes a regular file, and one entry
// says what was there.
enum class SpecialFile { namedPipe, namedPipeWithAReader, socket };

struct PlantedSpecialFileCase {
    const char* name;
    SpecialFile kind;
    bool beforeStart;
    const char* whatWasThere;
    friend void PrintTo(const PlantedSpecialFileCase& c, std::ostream* os) { *os << c.name; }
};

class LogFileNotARegularFile : public testing::TestWithParam<PlantedSpecialFileCase> {};

TEST_P(LogFileNotARegularFile, IsReplacedByARegularFileWithoutWaitingForIt)
{
    const PlantedSpecialFileCase& c = GetParam();
    const QString path = testsupport::makeTempDir() + QStringLiteral("/log.txt");
    int reader = -1;
    const auto plant = [&] {
        QFile::remove(path);
        if (c.kind == SpecialFile::socket) {
            ASSERT_TRUE(special_files::makeSocketFile(path));
            return;
        }
        ASSERT_TRUE(special_files::makeNamedPipe(path));
        // The reader opens without blocking, since a plain read-only open would wait for a writer.
        // Having a reader lets a writer's open succeed, so the test can check that nothing was
        // sent into the pipe.
        if (c.kind == SpecialFile::namedPipeWithAReader) reader = ::open(qPrintable(path), O_RDONLY | O_NONBLOCK);
    };
    if (c.beforeStart) plant();

    // The planting runs inside the child when the log is already open, so `reader` is only set in
    // the parent for planting before the start.
    EXPECT_TRUE(endsInAChildProcess([&] {
        const Log log(path);
        log.print(QStringLiteral("first"));
        if (!c.beforeStart) plant();
        log.print(QStringLiteral("second"));
        log.print(QStringLiteral("third"));
    })) << "an entry waited for the file";

    if (reader >= 0) {
        char received[64];
        // A non-blocking read returns -1 when the pipe is empty and 0 when no writer remains.
        // Either means no entry went in.
        EXPECT_LE(::read(reader, received, sizeof received), 0) << "an entry went into the pipe";
        ::close(reader);
    }
    expectReplacedByARegularFile(path, QString::fromUtf8(c.whatWasThere), QStringLiteral("to it"), c.beforeStart);
}

INSTANTIATE_TEST_SUITE_P(
    Log, LogFileNotARegularFile,
    testing::Values(PlantedSpecialFileCase{"NamedPipeBeforeTheStart", SpecialFile::namedPipe, true, "a named pipe"},
                    PlantedSpecialFileCase{"NamedPipeWhileOpen", SpecialFile::namedPipe, false, "a named pipe"},
                    PlantedSpecialFileCase{"NamedPipeWithAReader", SpecialFile::namedPipeWithAReader, true,
                                           "a named pipe"},
                    PlantedSpecialFileCase{"SocketBeforeTheStart", SpecialFile::socket, true, "a socket"}),
    [](const auto& info) { return std::string(info.param.name); });

// A start finding a link to a file over the maximum size leaves that file alone.
TEST(Log, StartUpCheckDoesNotMeasureALinksTarget)
{
    // The link points at a file of exactly the maximum size, which would be rotated if the start
    // check measured it.
    const QString base = testsupport::makeTempDir();
    const QString path = base + QStringLiteral("/log.txt");
    const QString target = base + QStringLiteral("/large.txt");
    ASSERT_TRUE(testsupport::writeFile(target, QByteArray(Log::maxSize, 'x')));
    ASSERT_EQ(::symlink(qPrintable(target), qPrintable(path)), 0);
    StdoutCapture out;
    const Log log(path);
    log.print(QStringLiteral("first"));

    // The start check reports 0 kb for the link instead of the target's 10240 kb, and the target
    // keeps its full size.
    EXPECT_TRUE(out.text().contains(QStringLiteral("INFO: Current log size: 0 kb.")));
    EXPECT_EQ(QFileInfo(target).size(), qint64(Log::maxSize));
    EXPECT_TRUE(testsupport::readFile(path).startsWith("first\n"));
}

} // namespace
