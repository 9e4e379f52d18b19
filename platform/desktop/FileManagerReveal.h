#pragma once
// Shows a file in the desktop's file manager, selected: org.freedesktop.FileManager1.ShowItems
// over the session bus, or else opens the folder that holds it. When neither can be done,
// notShown runs (later, on the main thread), so the caller can tell the user where the file is.

#include <QString>

#include <functional>

// A way of showing a file; notShown runs when it could not be shown.
using FileRevealer = std::function<void(const QString& path, std::function<void()> notShown)>;

void revealInFileManager(const QString& filePath, std::function<void()> notShown = {});
