#pragma once
// The command line. Tavimor takes no arguments of its own besides --help, --help-all and
// --version; Qt's own options (-platform, -style, -display...) are left to QApplication.

#include <QStringList>

#include <optional>

// Answers the command line before any QApplication exists, because creating one needs a
// reachable display unless it is told to run offscreen: --help and --version are printed on
// standard output, an unknown option or a stray argument is named on standard error. Returns
// the exit status when the process should end there (0 after a text that was written, 1 after
// a mistake or when standard output took nothing), nothing when Tavimor should start.
std::optional<int> answerCommandLine(const QStringList& arguments);
