#pragma once
// Writes to the application's settings file (QSettings) that make sure they reached the disk.
// A write that did not (the file is a folder, the disk is full, the folder is read-only) is
// logged, and the first failure of a streak is shown to the user through the handler the
// application installs. The value stays in memory: the process keeps the file's unsaved
// values, readers see them, and every later write, or flushPending(), tries to store them again.
// A settings file that is no regular file (a named pipe) is never opened: the run's settings
// stay in memory, and every write is told as failing.

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QSettings;

// How a settings failure reaches the user. The application installs an alert; without one the
// texts go to standard error.
using SettingsFailureHandler = std::function<void(const QString& messageText, const QString& informativeText)>;

class UserDefaults {
public:
    static UserDefaults& shared();
    UserDefaults();
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Each answers whether the settings file now holds the change.
    bool setValue(const QString& key, const QVariant& value);
    bool remove(const QString& key);
    // Tries to store what earlier writes left in memory; says nothing when it cannot.
    bool flushPending();

    void setFailureHandler(SettingsFailureHandler handler) { failureHandler_ = std::move(handler); }

private:
    bool commit(QSettings& settings, const QString& key);

    // Holds the file's shared state, unsaved values included, for the whole run.
    std::unique_ptr<QSettings> unsavedValuesHolder_;
    SettingsFailureHandler failureHandler_;
    // The settings file when it is no regular file; the run then keeps its settings elsewhere.
    QString unusableFilePath_;
    bool failing_ = false;
};

// Where QSettings keeps the user's settings of this application on this platform, found
// without opening the file (which QSettings does as soon as one is made).
QString userSettingsPath();
// Why the file at path cannot serve as a settings file (it is a named pipe, a socket or a
// device, itself or where its link points), found without opening it; empty otherwise.
QString settingsFileKindProblem(const QString& path);
// Why the settings file at path cannot be written now, in the system's words; empty when a
// trial write succeeds.
QString settingsWriteProblem(const QString& path);
