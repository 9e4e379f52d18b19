#pragma once
// Shows a file in the desktop's file manager, selected: org.freedesktop.FileManager1.ShowItems
// over the session bus, or else opens the folder that holds it.

#include <QString>

void revealInFileManager(const QString& filePath);
