#pragma once
// Launch at login through an XDG autostart entry: ~/.config/autostart/tavimor.desktop.
// The application counts as registered while that file exists and the desktop would start it:
// an entry the desktop's own settings switched off (Hidden=true, X-GNOME-Autostart-enabled=
// false) is not registered, and only the user ticking the box switches it on again. TryExec
// makes the desktop skip the entry once its program is gone. When the program runs installed (next to its
// installed desktop entry), the entry names the installed program and its icon; an entry left
// by another copy (a build folder) is brought up to date.

#include <QByteArray>
#include <QString>

#include <optional>

class LaunchAtLogin {
public:
    // executablePath: the program the entry starts; autostartFolder: where the entry lives;
    // iconName: the installed icon the entry shows, given for the installed program only
    // (empty: a program that does not run installed).
    LaunchAtLogin(QString executablePath, QString autostartFolder, QString iconName = {});
    // The running program and the user's autostart folder.
    static LaunchAtLogin forThisApplication();

    QString entryPath() const;
    // Whether the desktop will start the program at the next login.
    bool isEnabled() const;
    // Whether the desktop starts an entry with this text.
    static bool startsAtLogin(const QByteArray& entryText);
    // Writes or removes the entry. Returns a readable error when that failed.
    std::optional<QString> setEnabled(bool enabled) const;

    // For the installed program: when the entry exists, is switched on but names something
    // else, writes it again.
    std::optional<QString> refresh() const;

    // The entry's text for the given program.
    static QString desktopEntry(const QString& executablePath, const QString& iconName = {});
    // Whether the program runs installed: <prefix>/bin/tavimor with the desktop entry in
    // <prefix>/share/applications beside it.
    static bool runsInstalled(const QString& executablePath);
    static inline const QString iconName = QStringLiteral("tavimor");
    // The program path as one argument of an Exec line (quoted and escaped as the desktop
    // entry format requires, so no character of the path acts as syntax).
    static QString execArgument(const QString& executablePath);
    // The program path as the value of the TryExec line.
    static QString tryExecValue(const QString& executablePath);

private:
    std::optional<QString> writeEntry() const;
    std::optional<QString> removeEntry() const;

    QString executablePath_;
    QString autostartFolder_;
    QString iconName_;
};
