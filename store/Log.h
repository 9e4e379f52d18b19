#pragma once
// The application log: "log.txt" beside the database, begun afresh once it has reached 10 MiB
// (at the start, or before the next entry while running), only ever a regular file, every
// piece echoed to standard output. Logging never throws, never blocks and never stops the
// program.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Log {
public:
    static constexpr std::uint64_t maxSize = 10'485'760;

    // Runs the start-of-run size check (and rotation) for the file at path.
    explicit Log(QString path);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Appends the text to the file (creating it when missing) and echoes it plus "\n" to stdout.
    void write(const QString& text) const;
    // Unstamped output: the text, then the terminator.
    void print(const QString& text, const QString& terminator = QStringLiteral("\n")) const;
    // Appends the pieces to the file as one entry, in a single append, so that entries of
    // processes sharing the file never tear into each other; echoes each piece plus "\n".
    // The file stays open between entries; when the path names another file by the next
    // entry (deleted, moved, replaced), that entry opens or creates the file the path names.
    // A link, named pipe, socket or device there is replaced by a regular file, and an entry
    // after the one that found it says so. A file that has reached maxSize is begun afresh
    // before the entry, so it passes maxSize by one entry at most.
    void writeEntry(const QStringList& pieces) const;

    const QString& logPath() const { return logPath_; }
    // The local time now, as the stamp of an entry shows it.
    QString timeStamp() const;

private:
    class AppendTarget;
    class StampClock;
    void startNewLogFile() const;
    QString logPath_;
    std::unique_ptr<AppendTarget> file_;
    std::unique_ptr<StampClock> clock_;
};

// "log.txt" in the application data folder (the folder is created when missing).
QUrl logFileURL();
// The one log of the process, created on first use.
Log& globalLog();

// Values from outside (settings, device names and UIDs, file paths) longer than this many
// characters are logged as their start and their length, so one value cannot flood the log.
inline constexpr qsizetype kLoggedValueMaxLength = 256;

// Text from outside (a device name, a UID, a setting) as it may stand inside an entry: line
// breaks, other control characters and direction marks are written as escapes ("\n", "\x1b",
// "\u200e"), so the text can neither begin a line that looks like an entry, nor steer the
// terminal that shows the echo, nor read as another text. A text longer than
// kLoggedValueMaxLength shows its first characters, then "… (" + its length + " characters)".
// The entries' own designed line breaks (summaries, lists) stay as they are.
QString escapedForLog(const QString& outsideText);
// The same bound for text that holds nothing to escape (URL text).
QString boundedForLog(const QString& outsideText);

// Plain textual description of a log item.
inline QString logText(const QString& s) { return s; }
inline QString logText(const char* s) { return QString::fromUtf8(s); }
inline QString logText(const std::string& s) { return QString::fromStdString(s); }
inline QString logText(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// A location reads as URL text: percent-encoded, as a URL written out is.
inline QString logText(const QUrl& url) { return boundedForLog(url.toString(QUrl::FullyEncoded)); }
inline QString logText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
template <std::integral T>
    requires(!std::same_as<T, bool>)
QString logText(T value) { return QString::number(value); }

// One stamped entry: "[yyyy-MM-ddTHH:mm:ss.SSSS] " + items joined by single spaces + "\n".
void logItems(const QStringList& items);

template <typename... Items>
void log(const Items&... items)
{
    logItems(QStringList{logText(items)...});
}
