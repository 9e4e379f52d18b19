#pragma once
// Launch at login through an XDG autostart entry: ~/.config/autostart/tavimor.desktop.
// The application counts as registered exactly while that file exists.

#include <QString>

#include <optional>

class LaunchAtLogin {
public:
    // executablePath: the program the entry starts; autostartFolder: where the entry lives.
    LaunchAtLogin(QString executablePath, QString autostartFolder);
    // The running program and the user's autostart folder.
    static LaunchAtLogin forThisApplication();

    QString entryPath() const;
    bool isEnabled() const;
    // Writes or removes the entry. Returns a readable error when that failed.
    std::optional<QString> setEnabled(bool enabled) const;

    // The entry's text for the given program.
    static QString desktopEntry(const QString& executablePath);
    // The program path as one argument of an Exec line (quoted and escaped as the desktop
    // entry format requires, so no character of the path acts as syntax).
    static QString execArgument(const QString& executablePath);

private:
    std::optional<QString> writeEntry() const;
    std::optional<QString> removeEntry() const;

    QString executablePath_;
    QString autostartFolder_;
};
