#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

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

void writeTo(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool asksOnlyForText(const QStringList& arguments)
{
    // Unknown options (Qt's own among them) are no reason to refuse the question here.
    Parser parser;
    parser.parser.parse(arguments);
    return parser.asksForText();
}

std::optional<int> answerCommandLine(const QCoreApplication& application)
{
    Parser parser;
    const bool parsed = parser.parser.parse(application.arguments());
    if (parser.asksForText()) {
        // Prints the text (with Qt's options for --help-all) and ends the process with status 0.
        parser.parser.process(application);
        return EXIT_SUCCESS;
    }
    QString error = parsed ? QString() : parser.parser.errorText();
    if (error.isEmpty() && !parser.parser.positionalArguments().isEmpty())
        error = QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
                    .arg(parser.parser.positionalArguments().constFirst());
    if (error.isEmpty()) return std::nullopt;
    writeTo(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + error + QLatin1Char('\n') +
                        QCoreApplication::translate("CommandLine", "Try '%1 --help' for more information.\n")
                            .arg(QCoreApplication::arguments().constFirst()));
    return EXIT_FAILURE;
}
