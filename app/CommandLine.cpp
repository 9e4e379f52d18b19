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
    bool takesValue;
};

// The options QApplication (with its xcb and Wayland platforms) takes out of the arguments
// itself, with one dash or two; those taking a value also come as "-name value".
constexpr std::array kToolkitOptions{
    ToolkitOption{"platform", true},   ToolkitOption{"platformpluginpath", true}, ToolkitOption{"platformtheme", true},
    ToolkitOption{"plugin", true},     ToolkitOption{"qwindowgeometry", true},    ToolkitOption{"geometry", true},
    ToolkitOption{"qwindowtitle", true}, ToolkitOption{"title", true},            ToolkitOption{"qwindowicon", true},
    ToolkitOption{"icon", true},       ToolkitOption{"session", true},            ToolkitOption{"display", true},
    ToolkitOption{"name", true},       ToolkitOption{"visual", true},             ToolkitOption{"style", true},
    ToolkitOption{"stylesheet", true}, ToolkitOption{"qmljsdebugger", true},      ToolkitOption{"reverse", false},
    ToolkitOption{"testability", false}, ToolkitOption{"widgetcount", false},     ToolkitOption{"nograb", false},
    ToolkitOption{"dograb", false},    ToolkitOption{"synchronous", false},       ToolkitOption{"sync", false},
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
        const auto matches = [&](const ToolkitOption& option) {
            const QString name = QLatin1Char('-') + QLatin1String(option.name);
            if (word == name) return !option.takesValue || i + 1 < arguments.size();
            return option.takesValue && word.startsWith(name + QLatin1Char('='));
        };
        const auto option = std::find_if(kToolkitOptions.begin(), kToolkitOptions.end(), matches);
        if (option == kToolkitOptions.end()) kept << arguments.at(i);
        else if (option->takesValue && !word.contains(QLatin1Char('='))) ++i;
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
