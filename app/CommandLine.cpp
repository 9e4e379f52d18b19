#include "app/CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Parser {
    Parser()
    {
        parser.setApplicationDescription(
            QCoreApplication::translate("CommandLine", "Keeps the default audio input and output on the devices you rank "
                                                       "first. Started again, it opens the running one's window."));
        parser.addHelpOption();
        parser.addVersionOption();
    }
    bool asksForText() const
    {
        for (const char* option : {"help", "help-all", "version"})
            if (parser.isSet(QLatin1String(option))) return true;
        return false;
    }

    QCommandLineParser parser;
};

struct ToolkitOption {
    const char* name;
    bool valueFollows; // "-name value"
    bool valueJoins;   // "-name=value"
};

// The options QApplication (with its xcb and Wayland platforms) takes out of the arguments
// itself, with one dash or two.
constexpr std::array kToolkitOptions{
    ToolkitOption{"platform", true, false},      ToolkitOption{"platformpluginpath", true, false},
    ToolkitOption{"platformtheme", true, false}, ToolkitOption{"plugin", true, false},
    ToolkitOption{"qwindowgeometry", true, false}, ToolkitOption{"geometry", true, false},
    ToolkitOption{"qwindowtitle", true, false},  ToolkitOption{"title", true, false},
    ToolkitOption{"qwindowicon", true, false},   ToolkitOption{"icon", true, false},
    ToolkitOption{"session", true, false},       ToolkitOption{"display", true, false},
    ToolkitOption{"name", true, false},          ToolkitOption{"visual", true, false},
    ToolkitOption{"style", true, true},          ToolkitOption{"stylesheet", true, true},
    ToolkitOption{"qmljsdebugger", false, true}, ToolkitOption{"reverse", false, false},
    ToolkitOption{"testability", false, false},  ToolkitOption{"widgetcount", false, false},
    ToolkitOption{"nograb", false, false},       ToolkitOption{"dograb", false, false},
    ToolkitOption{"synchronous", false, false},  ToolkitOption{"sync", false, false},
};

// The arguments as QApplication leaves them, so that they can be judged before it exists.
QStringList withoutToolkitOptions(const QStringList& arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString word = arguments.at(i);
        if (i == 0 || !word.startsWith(QLatin1Char('-'))) {
            kept << word;
            continue;
        }
        if (word.startsWith(QLatin1String("--"))) word.remove(0, 1);
        // How many arguments a toolkit option takes here; none when it is no such option, or
        // lacks its value (then it is named as unknown).
        qsizetype taken = 0;
        for (const ToolkitOption& option : kToolkitOptions) {
            const QString name = QLatin1Char('-') + QLatin1String(option.name);
            if (option.valueJoins && word.startsWith(name + QLatin1Char('='))) taken = 1;
            else if (word == name && option.valueFollows) taken = i + 1 < arguments.size() ? 2 : 0;
            else if (word == name && !option.valueJoins) taken = 1;
            if (word == name || taken > 0) break;
        }
        if (taken == 0) kept << arguments.at(i);
        i += std::max<qsizetype>(taken - 1, 0);
    }
    return kept;
}

void writeTo(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// QCommandLineParser prints the text and ends the process itself, with status 0 whatever
// became of the text; this runs on its way out and turns a lost text into a failure.
void failUnlessStandardOutputWasWritten()
{
    errno = 0;
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (written) return;
    const int error = errno;
    writeTo(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") +
                        QCoreApplication::translate("CommandLine", "Could not write to standard output: %1.\n")
                            .arg(QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO))));
    std::_Exit(EXIT_FAILURE);
}

[[noreturn]] void answerWithText(Parser& parser, const QStringList& arguments)
{
    // The text needs an application object (for --help-all, Qt's own options), not a display:
    // the object gets no arguments, so that none of them can ask it for one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argumentCount = 1;
    QByteArray program = arguments.constFirst().toLocal8Bit();
    char* programOnly[] = {program.data(), nullptr};
    QApplication application(argumentCount, programOnly);
    qAddPostRoutine(failUnlessStandardOutputWasWritten);
    parser.parser.process(arguments);
    // process() ends the process after a text; this is not reached.
    std::abort();
}

} // namespace

std::optional<int> answerCommandLine(const QStringList& arguments)
{
    const QStringList ours = withoutToolkitOptions(arguments);
    Parser parser;
    const bool parsed = parser.parser.parse(ours);
    if (parser.asksForText()) answerWithText(parser, ours);
    QString error = parsed ? QString() : parser.parser.errorText();
    if (error.isEmpty() && !parser.parser.positionalArguments().isEmpty())
        error = QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
                    .arg(parser.parser.positionalArguments().constFirst());
    if (error.isEmpty()) return std::nullopt;
    writeTo(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + error + QLatin1Char('\n') +
                        QCoreApplication::translate("CommandLine", "Try '%1 --help' for more information.\n")
                            .arg(arguments.value(0, QStringLiteral("tavimor"))));
    return EXIT_FAILURE;
}
