// The device table as the library acts on it: each fault of a receivers.ini
// makes its device fail to open with one line on standard error that names
// the file, the line and the device, said once however often the device is
// tried; the other devices still open. Runs against a KVAPI32.DLL built for
// the test, whose kinds folder holds two broken kinds of receiver.
#include "captured_stderr.h"
#include "scoped_environment.h"
#include "sim_library.h"

#include <QtTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

struct Row {
    const char *file = "";     // the receivers.ini; nullptr: KVAPI_RECEIVERS names a file that does not exist
    std::int32_t device = 0;   // the device tried
    bool opens = false;        // whether it opens
    std::int32_t features = 0; // its Features when it opens
    QStringList lineHas;       // what its one line says (empty: no line)
};

} // namespace

Q_DECLARE_METATYPE(Row)

class DeviceConfigurationTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        path_ = std::filesystem::temp_directory_path() / ("kvapi-config-" + std::to_string(getpid()) + ".ini");
        std::filesystem::remove(path_);
    }
    void cleanup() { std::filesystem::remove(path_); }

    void faults_data()
    {
        QTest::addColumn<Row>("row");
        const auto at = [](int line) { return QStringLiteral(".ini:%1").arg(line); };
        QTest::newRow("an unknown key") << Row{
            .file = "[device 3]\nkind = sim\ncolour = red\n", .device = 3, .lineHas = {at(3), "device 3", "colour"}};
        QTest::newRow("a bad value") << Row{.file = "[device 3]\nkind = sim\ndsp = maybe\n",
                                            .device = 3,
                                            .lineHas = {at(3), "device 3", "dsp 'maybe' is neither yes nor no"}};
        QTest::newRow("no kind") << Row{
            .file = "[device 3]\ndsp = no\n", .device = 3, .lineHas = {at(1), "device 3", "kind"}};
        QTest::newRow("a kind that is not built") << Row{.file = "\n[device 4]\nkind = notbuilt\n",
                                                         .device = 4,
                                                         .lineHas = {at(3), "device 4", "notbuilt", "not installed"}};
        QTest::newRow("a kind built for another contract")
            << Row{.file = "[device 4]\nkind = outdated\n",
                   .device = 4,
                   .lineHas = {at(2), "device 4", "outdated.so", "contract"}};
        QTest::newRow("a kind built for the contract before") << Row{
            .file = "[device 4]\nkind = oldcontract\n",
            .device = 4,
            .lineHas = {at(2), "device 4", "oldcontract.so", "was built for kind contract 4, this library speaks 5"}};
        QTest::newRow("an object that is no kind") << Row{.file = "[device 4]\nkind = entryless\n",
                                                          .device = 4,
                                                          .lineHas = {"device 4", "entryless.so", "kv_kind_table"}};
        QTest::newRow("a kind that names a path")
            << Row{.file = "[device 4]\nkind = ../kinds/outdated\n",
                   .device = 4,
                   .lineHas = {"device 4", "no kind of receiver", "(sim, entryless, oldcontract, outdated)"}};
        QTest::newRow("a bad device number leaves the defaults") << Row{.file = "[device x]\nkind = sim\n",
                                                                        .device = 0,
                                                                        .opens = true,
                                                                        .features = KV_FEATURE_DSP,
                                                                        .lineHas = {at(1)}};
        QTest::newRow("a file that is not there leaves the defaults")
            << Row{.file = nullptr, .device = 1, .opens = true, .features = 0, .lineHas = {"kvapi-config-"}};
        QTest::newRow("a duplicate key: the later wins") << Row{.file = "[device 3]\nkind = sim\ndsp = no\ndsp = yes\n",
                                                                .device = 3,
                                                                .opens = true,
                                                                .features = KV_FEATURE_DSP,
                                                                .lineHas = {at(4), "dsp"}};
        QTest::newRow("a section replaces a default") << Row{
            .file = "[device 0]\nkind = sim\ndsp = no\n", .device = 0, .opens = true, .features = 0, .lineHas = {}};
        QTest::newRow("a device not in the table") << Row{.file = "", .device = 9, .lineHas = {"device 9"}};
    }
    void faults()
    {
        QFETCH(Row, row);
        if (row.file) {
            std::ofstream(path_, std::ios::binary) << row.file;
        }
        const ScopedEnvironment environment{{"KVAPI_RECEIVERS", path_.c_str()}};
        SimLibrary library(KVAPI_TESTBED_LIBRARY_PATH);
        QVERIFY2(library.loaded(), library.error().c_str());
        CapturedStderr captured;
        constexpr int Attempts = 3;
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            const std::int32_t h = library.OpenRadioDevice(row.device);
            QCOMPARE(h > 0, row.opens);
            if (h > 0) {
                RadioInfo info{};
                info.Size = sizeof info;
                QCOMPARE(library.GetRadioDeviceInfo(h, &info), KV_TRUE);
                QCOMPARE(info.Features, row.features);
                QCOMPARE(library.CloseRadioDevice(h), KV_TRUE);
            }
        }
        const std::vector<std::string> lines = captured.lines();
        // Each failed open says why, every time; a problem of the file that
        // fails no device is said once while it stays.
        const std::size_t said = row.lineHas.isEmpty() ? 0 : row.opens ? 1 : Attempts;
        QCOMPARE(lines.size(), said);
        for (const std::string &line : lines) {
            QVERIFY2(line.rfind("kvapi: ", 0) == 0, line.c_str());
            for (const QString &part : row.lineHas)
                QVERIFY2(QString::fromStdString(line).contains(part),
                         qPrintable(QString::fromStdString(line) + " lacks " + part));
        }
        // The other devices still work.
        const std::int32_t other = library.OpenRadioDevice(row.device == 1 ? 0 : 1);
        QVERIFY(other > 0);
        QVERIFY(library.unload());
    }

private:
    std::filesystem::path path_;
};

QTEST_APPLESS_MAIN(DeviceConfigurationTest)
#include "device_configuration_test.moc"
