// label_reference <label>=<text>...: shows the program's own window, titled
// "Label reference", with each named label showing the given text, for a
// test to compare a picture of the real program's labels with. The window is
// the program's class with the program's style, so only the texts can make
// the two pictures differ. No radio library is loaded. Runs until closed.
#include "uMain.h"

#include <QApplication>
#include <QLabel>
#include <QStyleFactory>

#include <cstdio>

namespace {

// Wide enough for any number the tests show; the text stays left-aligned.
constexpr int LabelWidth = 150;

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    TMainForm window;
    window.setWindowTitle(QStringLiteral("Label reference"));
    // The program's labels are compared while a receiver with a DSP is open.
    window.DSPPanel->setEnabled(true);
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        auto *label = equals > 0 ? window.findChild<QLabel *>(argument.left(equals)) : nullptr;
        if (!label) {
            std::fprintf(stderr, "label_reference: no label for '%s'\n", argv[i]);
            return 1;
        }
        label->setText(argument.mid(equals + 1));
        label->resize(LabelWidth, label->height());
    }
    window.show();
    return QApplication::exec();
}
