#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int UsageError = 2;

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("The control window of a computer-controlled radio receiver, driven through KVAPI32.DLL.\n"
                       "It takes no arguments of its own beyond these; Qt's options (-platform, -style, ...)\n"
                       "are accepted. Receivers are set up in receivers.ini: see kvreceivers --help."));
    // -platform and -reverse are one option each, never a run of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
}

} // namespace

std::optional<int> answerWithoutDisplay(int argc, char **argv)
{
    // No application name is set: the toolkit's default (the program's file
    // name) captions the window's error report.
    if (argc < 2)
        return std::nullopt;
    // A core application alone, which needs no display, names the program in the help.
    const QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    describe(parser);
    // Qt's own options are unknown here: only help and version are acted on.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("kvdsp %s\n", KV_VERSION);
        return 0;
    }
    return std::nullopt;
}

std::optional<int> refuseLeftoverArguments()
{
    QCommandLineParser parser;
    describe(parser);
    const QStringList arguments = QCoreApplication::arguments();
    QString problem;
    if (!parser.parse(arguments))
        problem = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        problem = QStringLiteral("Unknown argument '%1'.").arg(parser.positionalArguments().constFirst());
    if (problem.isEmpty())
        return std::nullopt;
    std::fprintf(stderr, "kvdsp: %s See kvdsp --help.\n", qPrintable(problem));
    return UsageError;
}
