/*
 * Asks the file manager over the session D-Bus to show a file selected, and falls back to opening
 * the file's folder through QDesktopServices. Both routes answer from the event loop: the route
 * with no bus defers through a zero-length timer, and the bus route answers from the reply
 * watcher. notShown runs only when the folder could not be opened either.
 */
#include "platform/desktop/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

void openContainingFolder(const QString& filePath, const std::function<void()>& notShown)
{
    // Opens the folder that holds the file rather than the file itself.
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
    if (!opened && notShown) notShown();
}

} // namespace

void revealInFileManager(const QString& filePath, std::function<void()> notShown)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Answer on a later turn, as the bus would, so callers see one behaviour.
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [filePath, notShown = std::move(notShown)] { openContainingFolder(filePath, notShown); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; an empty string is passed as the id.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString()} << QString();
    // Asynchronous, so a slow or missing file manager never blocks the main thread.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The watcher is parented to the application object and schedules its own deletion once the
    // reply arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [filePath, notShown = std::move(notShown)](QDBusPendingCallWatcher* finished) {
                         // Any error reply, including no service owning the name, falls back to
                         // opening the folder.
                         if (QDBusPendingReply<>(*finished).isError()) openContainingFolder(filePath, notShown);
                         finished->deleteLater();
                     });
}
