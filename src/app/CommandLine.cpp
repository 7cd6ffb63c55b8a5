// The command line, answered before the controller or the hand-over to a running one starts.
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace tolvane {

namespace {

constexpr int UsageErrorStatus = 2;

void printError(const QString& program, const QString& error)
{
    const QString hint =
        QCoreApplication::translate("CommandLine", "Try '%1 --help' for more information.").arg(program);
    std::fputs(qPrintable(QStringLiteral("%1: %2\n%3\n").arg(program, error, hint)), stderr);
}

} // namespace

std::optional<int> answerCommandLine(CommandLineStage stage)
{
    // The parser's own texts (Usage, Options, the help and version options, its errors) come
    // translated in Qt's catalogue, which the caller has loaded with the controller's.
    QCommandLineParser parser;
    // Qt's options are words after one dash, as "-platform": read such a word as one option, so that an
    // unknown one is named as written rather than letter by letter.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine",
        "Starts, stops and watches the local Tolvane server from the system tray or the menu bar.\n"
        "Qt's own options, such as -platform and -display, are accepted too: --help-all "
        "lists them."));
    parser.addHelpOption();
    parser.addVersionOption();

    const QStringList arguments = QCoreApplication::arguments();
    const bool parsed = parser.parse(arguments);
    const QStringList unexpected = parser.positionalArguments();
    const bool accepted = parsed && unexpected.isEmpty();
    // Qt's own options are still in the command line before QApplication; --help-all lists them, and
    // only the QApplication knows which there are.
    if (stage == CommandLineStage::BeforeQt && (!accepted || parser.isSet(QStringLiteral("help-all"))))
        return std::nullopt;
    if (!accepted) {
        const QString program = QFileInfo(arguments.value(0)).fileName();
        printError(program, !parsed ? parser.errorText()
                                    : QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
                                          .arg(unexpected.constFirst()));
        return UsageErrorStatus;
    }
    // Prints and exits with status 0 for --help, --help-all and --version; returns when none is given.
    parser.process(arguments);
    return std::nullopt;
}

} // namespace tolvane
