#pragma once
// Launch at login through an XDG autostart entry: ~/.config/autostart/tavimor.desktop.
// The box shows what the desktop will do at the next login under the autostart rules: the
// user's entry overrides an entry of the same name that a package or an administrator put in a
// system folder ($XDG_CONFIG_DIRS/autostart, /etc/xdg/autostart by default), and an earlier
// system folder overrides a later one; the entry that counts is skipped when it is switched off
// (Hidden=true, X-GNOME-Autostart-enabled=false), meant for other desktops (OnlyShowIn,
// NotShowIn) or names a program that is not there (TryExec). Switching off while a system entry
// would still start the program writes a user entry with Hidden=true; an entry the desktop's
// own settings switched off is switched on only by the user ticking the box. When the program
// runs installed (next to its installed desktop entry), the entry names the installed program
// and its icon; an entry left by another copy (a build folder) is brought up to date.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class LaunchAtLogin {
public:
    // executablePath: the program the entry starts; autostartFolder: where the entry lives;
    // iconName: the installed icon the entry shows, given for the installed program only
    // (empty: a program that does not run installed); systemAutostartFolders: the folders
    // whose entries the user's own overrides, most important first; currentDesktops: the
    // names of the running desktop (XDG_CURRENT_DESKTOP) that OnlyShowIn and NotShowIn name.
    LaunchAtLogin(QString executablePath, QString autostartFolder, QString iconName = {},
                  QStringList systemAutostartFolders = {}, QStringList currentDesktops = {});
    // The running program, the user's and the system's autostart folders and the running desktop.
    static LaunchAtLogin forThisApplication();

    QString entryPath() const;
    // Whether the desktop will start the program at the next login.
    bool isEnabled() const;
    // Whether the desktop starts an entry with this text (on a desktop of these names).
    static bool startsAtLogin(const QByteArray& entryText, const QStringList& currentDesktops = {});
    // Writes the user's entry, or switches the program off: removes the user's entry, or
    // writes it hidden where a system entry would start the program. Returns a readable error
    // when that failed.
    std::optional<QString> setEnabled(bool enabled) const;

    // For the installed program: when the entry exists, is switched on but names something
    // else, writes it again.
    std::optional<QString> refresh() const;

    // The entry's text for the given program.
    static QString desktopEntry(const QString& executablePath, const QString& iconName = {});
    // The same entry switched off, to hide a system entry of the same name.
    static QString hiddenDesktopEntry(const QString& executablePath, const QString& iconName = {});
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
    // The text of the entry that counts among these folders: the first folder's that has one
    // (nothing when none has).
    static std::optional<QByteArray> firstEntry(const QStringList& folders);
    std::optional<QString> writeEntry(const QString& text) const;
    std::optional<QString> removeEntry() const;

    QString executablePath_;
    QString autostartFolder_;
    QString iconName_;
    QStringList systemAutostartFolders_;
    QStringList currentDesktops_;
};
