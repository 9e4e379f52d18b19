#pragma once
// The command line. Tavimor takes no arguments of its own besides --help and --version; Qt's
// own options (-platform, -style...) are taken away by QApplication before they are read here.

#include <QStringList>

#include <optional>

class QCoreApplication;

// Whether the arguments ask only for a text (--help, --help-all, --version): such a run is
// answered without a display, before anything of the application is touched.
bool asksOnlyForText(const QStringList& arguments);

// Answers --help and --version on standard output, or names an unknown option or a stray
// argument on standard error. Returns the exit status when the process should end there
// (0 after a text, 1 after an error), nothing when Tavimor should start.
std::optional<int> answerCommandLine(const QCoreApplication& application);
