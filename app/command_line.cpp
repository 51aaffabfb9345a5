#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <array>
#include <cstdio>

namespace {

constexpr int UsageError = 2;

// The options Qt's application objects and its X11 platform take (Qt 6),
// known here so that they pass while any other is refused before a display
// is opened; hidden from the help, which names them by example.
struct QtOption {
    const char *name;
    bool takesValue;
};
constexpr std::array<QtOption, 23> QtOptions{{
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"name", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"widgetcount", false},
    {"testability", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
}};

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
    for (const QtOption &qt : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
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
    QString problem;
    if (!parser.parse(QCoreApplication::arguments()))
        problem = parser.errorText();
    else if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    } else if (parser.isSet(QStringLiteral("version"))) {
        std::printf("kvdsp %s\n", KV_VERSION);
        return 0;
    } else if (!parser.positionalArguments().isEmpty())
        problem = QStringLiteral("Unknown argument '%1'.").arg(parser.positionalArguments().constFirst());
    if (problem.isEmpty())
        return std::nullopt;
    std::fprintf(stderr, "kvdsp: %s See kvdsp --help.\n", qPrintable(problem));
    return UsageError;
}
