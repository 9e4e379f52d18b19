#pragma once
// Mail links (mailto:) handed to the user's mail program. A desktop without one set up would
// swallow the link silently, so the link is opened only where the desktop names a program for
// it; otherwise the caller is told and can show the address instead.

#include <QStringList>
#include <QUrl>

#include <functional>

// Opens a mail link; false when no program took it.
using MailLinkOpener = std::function<bool(const QUrl& mailLink)>;

// Whether the desktop has a program for mail links: one named for them in a mimeapps.list
// (default or added) that is installed, or an installed application that declares it handles
// them. applicationFolders and configFolders: where the desktop keeps applications and its
// mimeapps.list files (the user's folders first).
bool hasMailProgram(const QStringList& applicationFolders, const QStringList& configFolders);
// The same for this user's desktop.
bool hasMailProgram();
// Opens the link in the user's mail program; false when none is set up or it could not be started.
bool openMailLink(const QUrl& mailLink);
