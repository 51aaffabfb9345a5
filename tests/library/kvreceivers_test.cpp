// The listing tool as built beside the program: its listing of a table named
// by KVAPI_RECEIVERS, --probe through the KVAPI32.DLL beside it, --help and
// bad usage.
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runTool(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(KVRECEIVERS_PATH, arguments);
    if (!process.waitForFinished(60000))
        process.kill();
    process.waitForFinished();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class KvreceiversTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(folder_.isValid());
        path_ = folder_.path() + "/receivers.ini";
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[device 3]\nkind = sim\ndsp = no\n\n[device 7]\ndsp = yes\n\n[device x]\n");
        file.close();
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("KVAPI_RECEIVERS", path_);
        // The KVAPI32.DLL beside the tool, as for the program.
#ifdef KV_LIBRARY_FOLDER
        environment_.insert("LD_LIBRARY_PATH", KV_LIBRARY_FOLDER);
#else
        environment_.remove("LD_LIBRARY_PATH");
#endif
    }

    void listsTheTable()
    {
        const Run run = runTool({}, environment_);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString("Receivers from %1\n"
                                  "device  kind  settings  described\n"
                                  "0       sim   dsp=yes   built in\n"
                                  "1       sim   dsp=no    built in\n"
                                  "3       sim   dsp=no    %2:1\n"
                                  "7       -     dsp=yes   %2:5\n"
                                  "    kvapi: %2:5: device 7: no \"kind =\" in this section; device 7 will not open\n"
                                  "\n"
                                  "kvapi: %2:8: [device x]: 'x' is not a device number; its keys are ignored\n")
                              .arg(path_, path_));
        QCOMPARE(run.err, QString());
    }

    // A receiver that ran with nothing to report says so, and names no
    // count of what did not happen.
    void statusWithNothingToReport()
    {
        const Run run = runTool({"--status", "0", "1"}, environment_);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString("device 0: nothing to report\n"));
    }

    void probesDevicesThroughTheLibrary()
    {
        const Run run = runTool({"--probe"}, environment_);
        QCOMPARE(run.exitCode, 1); // device 7 does not open
        const QStringList lines = run.out.split('\n');
        QVERIFY2(lines.size() > 4, qPrintable(run.out));
        QVERIFY2(lines[1].endsWith("  probe"), qPrintable(lines[1]));
        QVERIFY2(QRegularExpression("^0 +sim +dsp=yes +built in +opens$").match(lines[2]).hasMatch(),
                 qPrintable(lines[2]));
        QVERIFY2(QRegularExpression("^1 +sim +dsp=no +built in +opens$").match(lines[3]).hasMatch(),
                 qPrintable(lines[3]));
        // Device 7 has no kind; no library may open it.
        QVERIFY2(QRegularExpression("\n7 .* does not open\n").match(run.out).hasMatch(), qPrintable(run.out));
    }

    // The exit status says whether every device opened.
    void probeStatus_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("every device opens") << QByteArray("[device 3]\nkind = sim\ndsp = no\n") << 0;
        QTest::newRow("one of a kind not installed") << QByteArray("[device 3]\nkind = nosuchkind\n") << 1;
        QTest::newRow("one with a key its kind does not know")
            << QByteArray("[device 3]\nkind = sim\nbogus = 1\n") << 1;
    }
    void probeStatus()
    {
        QFETCH(QByteArray, table);
        QFETCH(int, exitCode);
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(table);
        file.close();
        const Run run = runTool({"--probe"}, environment_);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out.contains("does not open"), exitCode != 0);
    }

    void version()
    {
        const Run run = runTool({"--version"}, environment_);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("kvreceivers " KV_VERSION "\n"));
    }

    void probingWithoutALibrary()
    {
        const QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString copy = elsewhere.path() + "/kvreceivers";
        QVERIFY(QFile::copy(KVRECEIVERS_PATH, copy));
        QProcessEnvironment environment = environment_;
        environment.remove("LD_LIBRARY_PATH");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(copy, {"--probe"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        const QString said = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(said.startsWith("kvreceivers: no receiver will open: KVAPI32.DLL did not load from "),
                 qPrintable(said));
#ifndef KV_LIBRARY_FOLDER // a sanitizer's dlopen does not search the copy's RUNPATH
        QVERIFY2(said.contains(" from " + elsewhere.path() + ", "), qPrintable(said));
#endif
    }

    void helpSaysWhereTheFileIs_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("path");
        QTest::newRow("named by KVAPI_RECEIVERS") << true << "@/receivers.ini";
        QTest::newRow("under XDG_CONFIG_HOME") << false << "@/kvapi/receivers.ini";
    }
    void helpSaysWhereTheFileIs()
    {
        QFETCH(bool, named);
        QFETCH(QString, path);
        QProcessEnvironment environment = environment_;
        if (!named) {
            environment.remove("KVAPI_RECEIVERS");
            environment.insert("XDG_CONFIG_HOME", folder_.path());
        }
        const Run run = runTool({"--help"}, environment);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("Here the table is read from:\n  " + path.replace("@", folder_.path()) + "\n"),
                 qPrintable(run.out));
        QVERIFY(run.out.contains("  [device 3]\n  kind = sim\n  dsp = no\n"));
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{"--list"};
        QTest::newRow("a word") << QStringList{"--probe", "3"};
    }
    void badUsage()
    {
        QFETCH(QStringList, arguments);
        const Run run = runTool(arguments, environment_);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY(run.err.startsWith("kvreceivers: unknown argument"));
    }

private:
    QTemporaryDir folder_;
    QString path_;
    QProcessEnvironment environment_;
};

QTEST_GUILESS_MAIN(KvreceiversTest)
#include "kvreceivers_test.moc"
