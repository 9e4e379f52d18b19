#pragma once
// Launch at login through an XDG autostart entry: ~/.config/autostart/tavimor.desktop.
// The application counts as registered exactly while that file exists. When the program runs
// installed (next to its installed desktop entry), the entry names the installed program and
// its icon; an entry left by another copy (a build folder) is brought up to date.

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
    bool isEnabled() const;
    // Writes or removes the entry. Returns a readable error when that failed.
    std::optional<QString> setEnabled(bool enabled) const;

    // For the installed program: when the entry exists but names something else, writes it again.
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

private:
    std::optional<QString> writeEntry() const;
    std::optional<QString> removeEntry() const;

    QString executablePath_;
    QString autostartFolder_;
    QString iconName_;
};
