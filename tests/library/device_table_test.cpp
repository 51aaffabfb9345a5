// The device table: what each configuration gives, every bad configuration's
// one line (exact, with file and line) and which device fails, and where the
// table is read from.
#include "built_in_kinds.h"
#include "device_table.h"
#include "kind_settings.h"
#include "kinds.h"

#include <QtTest>

#include <optional>
#include <string>

#include <sys/stat.h>

using namespace std::string_literals;

namespace {

constexpr std::string_view configFile = "/cfg/receivers.ini";

// The devices the kinds built into our library bring (the simulated
// receiver's 0 and 1), as the library hands them to its table.
const std::vector<kvlib::DeviceEntry> &builtInKindsDevices()
{
    static const kvlib::Kinds kinds(kvlib::builtInKinds());
    return kinds.defaultDevices();
}

// One line per device, "N kind settings @origin", followed by its problems
// each indented by "  ".
QStringList devicesOf(const kvlib::DeviceTable &table)
{
    QStringList lines;
    for (const kvlib::DeviceEntry &device : table.entries()) {
        lines << QString::fromStdString(std::to_string(device.number) + " " + device.kind + " " + device.settingsBrief()
                                        + " @" + device.origin.text());
        for (const std::string &problem : device.problems)
            lines << QString::fromStdString("  " + problem);
    }
    return lines;
}

QStringList toQt(const std::vector<std::string> &lines)
{
    QStringList out;
    for (const std::string &line : lines)
        out << QString::fromStdString(line);
    return out;
}

const QStringList builtIn = {"0 sim dsp=yes @built in", "1 sim dsp=no @built in"};

// Sets or unsets environment variables for its life and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char *name, std::optional<QByteArray> value)
        : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        apply(value);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;
    ~ScopedVariable() { apply(old_); }

private:
    void apply(const std::optional<QByteArray> &value) const
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }

    const char *name_;
    std::optional<QByteArray> old_;
};

void writeFile(const QString &path, const QByteArray &text)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

} // namespace

class DeviceTableTest : public QObject {
    Q_OBJECT

private slots:
    void builtInDevices()
    {
        const kvlib::DeviceTable table(builtInKindsDevices());
        QCOMPARE(devicesOf(table), builtIn);
        QVERIFY(table.problems().empty());
        QVERIFY(table.find(0)->mayOpen());
        QVERIFY(table.find(2) == nullptr);
    }

    // Each case: the file's text, the devices it gives with their problems,
    // and the lines about the file.
    void configurations_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("problems");
        const auto row = [](const char *name, const std::string &text, const QStringList &devices,
                            const QStringList &problems) {
            QTest::newRow(name) << QByteArray(text.data(), static_cast<qsizetype>(text.size())) << devices << problems;
        };
        const QStringList none;
        row("an empty file", "", builtIn, none);
        row("two more devices", "[device 3]\nkind = sim\ndsp = no\n\n[device 7]\nkind = sim\ndsp = yes\n",
            builtIn + QStringList{"3 sim dsp=no @/cfg/receivers.ini:1", "7 sim dsp=yes @/cfg/receivers.ini:5"}, none);
        row("replacing device 0 keeps device 1", "[device 0]\nkind = sim\ndsp = no\n",
            {"0 sim dsp=no @/cfg/receivers.ini:1", "1 sim dsp=no @built in"}, none);
        row("numbers written loosely", "[ DEVICE\t 007 ]\nkind=sim\n[Device2147483647]\nkind=sim\n",
            builtIn + QStringList{"7 sim  @/cfg/receivers.ini:1", "2147483647 sim  @/cfg/receivers.ini:3"}, none);
        row("CRLF, byte-order mark, no final newline", "\xEF\xBB\xBF[device 4]\r\nkind = sim\r\ndsp = no",
            builtIn + QStringList{"4 sim dsp=no @/cfg/receivers.ini:1"}, none);
        row("no kind", "[device 3]\ndsp = no\n",
            builtIn
                + QStringList{"3  dsp=no @/cfg/receivers.ini:1", "  kvapi: /cfg/receivers.ini:1: device 3: no \"kind "
                                                                 "=\" in this section; device 3 will not open"},
            none);
        row("an empty kind", "[device 3]\nkind =\n",
            builtIn
                + QStringList{"3   @/cfg/receivers.ini:1", "  kvapi: /cfg/receivers.ini:2: device 3: \"kind =\" names "
                                                           "no kind; device 3 will not open"},
            none);
        row("no kind replacing device 1", "[device 1]\n",
            {"0 sim dsp=yes @built in", "1   @/cfg/receivers.ini:1",
             "  kvapi: /cfg/receivers.ini:1: device 1: no \"kind =\" in this section; device 1 will not open"},
            none);
        row("a line that is no key", "[device 3]\nkind = sim\ndsp no\n",
            builtIn
                + QStringList{"3 sim  @/cfg/receivers.ini:1",
                              "  kvapi: /cfg/receivers.ini:3: device 3: no '=' in 'dsp no'; device 3 will not open"},
            none);
        row("a control character in a value", "[device 3]\nkind = sim\ndsp = n\x1bo\n",
            builtIn
                + QStringList{"3 sim dsp=n\\x1Bo @/cfg/receivers.ini:1",
                              "  kvapi: /cfg/receivers.ini:3: device 3: key 'dsp' holds a control character; device 3 "
                              "will not open"},
            none);
        row("a NUL byte in the kind", "[device 3]\nkind = s\0im\n"s,
            builtIn
                + QStringList{QString::fromLatin1("3 s\0im  @/cfg/receivers.ini:1", 29),
                              "  kvapi: /cfg/receivers.ini:2: device 3: key 'kind' holds a control character; device 3 "
                              "will not open"},
            none);
        row("problems in order of line", "[device 3]\njunk\ndsp = \x01\n",
            builtIn
                + QStringList{"3  dsp=\\x01 @/cfg/receivers.ini:1",
                              "  kvapi: /cfg/receivers.ini:1: device 3: no \"kind =\" in this section; device 3 will "
                              "not open",
                              "  kvapi: /cfg/receivers.ini:2: device 3: no '=' in 'junk'; device 3 will not open",
                              "  kvapi: /cfg/receivers.ini:3: device 3: key 'dsp' holds a control character; device 3 "
                              "will not open"},
            none);
        row("a number that is no number", "[device x]\nkind = sim\n", builtIn,
            {"kvapi: /cfg/receivers.ini:1: [device x]: 'x' is not a device number; its keys are ignored"});
        row("a negative number", "[device -1]\nkind = sim\n", builtIn,
            {"kvapi: /cfg/receivers.ini:1: [device -1]: device numbers are 0 .. 2147483647; its keys are ignored"});
        row("a number too large", "[device 99999999999]\n[device 2147483648]\n", builtIn,
            {"kvapi: /cfg/receivers.ini:1: [device 99999999999]: device numbers are 0 .. 2147483647; its keys are "
             "ignored",
             "kvapi: /cfg/receivers.ini:2: [device 2147483648]: device numbers are 0 .. 2147483647; its keys are "
             "ignored"});
        row("no number", "[device]\n", builtIn,
            {"kvapi: /cfg/receivers.ini:1: [device] has no device number; its keys are ignored"});
        row("two numbers", "[device 3 4]\n", builtIn,
            {"kvapi: /cfg/receivers.ini:1: [device 3 4]: '3 4' is not a device number; its keys are ignored"});
        row("another name", "[receiver 3]\nkind = sim\n", builtIn,
            {"kvapi: /cfg/receivers.ini:1: [receiver 3] is not a device section, which is [device N]; its keys are "
             "ignored"});
        row("a broken header", "[device 3\nkind = sim\n", builtIn,
            {"kvapi: /cfg/receivers.ini:1: no closing ']' in '[device 3'; the keys below it are ignored"});
        row("keys outside any section", "kind = sim\n[device 3]\nkind = sim\n",
            builtIn + QStringList{"3 sim  @/cfg/receivers.ini:2"},
            {"kvapi: /cfg/receivers.ini:1: 'kind = sim' lies outside any section; ignored"});
        row("a duplicate key: the later wins", "[device 3]\nkind = sim\ndsp = yes\ndsp = no\n",
            builtIn + QStringList{"3 sim dsp=no @/cfg/receivers.ini:1"},
            {"kvapi: /cfg/receivers.ini:4: device 3: duplicate key 'dsp': this one wins over line 3"});
        row("a duplicate section: the later wins whole", "[device 3]\nkind = sim\ndsp = yes\n[device 3]\nkind = sim\n",
            builtIn + QStringList{"3 sim  @/cfg/receivers.ini:4"},
            {"kvapi: /cfg/receivers.ini:4: device 3: a second [device 3] section; this one wins over line 1"});
        row("a duplicate section mends a broken one", "[device 3]\n[device 03]\nkind = sim\n",
            builtIn + QStringList{"3 sim  @/cfg/receivers.ini:2"},
            {"kvapi: /cfg/receivers.ini:2: device 3: a second [device 3] section; this one wins over line 1"});
        row("junk echoed in brief", "\x1b]0;owned\x07\n", builtIn,
            {"kvapi: /cfg/receivers.ini:1: '\\x1B]0;owned\\x07' lies outside any section; ignored"});
    }
    void configurations()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, devices);
        QFETCH(QStringList, problems);
        const kvlib::DeviceTable table =
            kvlib::DeviceTable::fromText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                         configFile, builtInKindsDevices());
        QCOMPARE(devicesOf(table), devices);
        QCOMPARE(toQt(table.problems()), problems);
        QCOMPARE(QString::fromStdString(table.path()), QString::fromUtf8(configFile.data(), configFile.size()));
    }

    void manyProblemsAreCapped()
    {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "[nothing]\n";
        const kvlib::DeviceTable table = kvlib::DeviceTable::fromText(text, configFile, builtInKindsDevices());
        QCOMPARE(table.problems().size(), kvlib::DeviceTable::maxProblems);
        QCOMPARE(QString::fromStdString(table.problems().back()),
                 "kvapi: /cfg/receivers.ini: 201 more problems not shown");
    }

    void manyUnreadLinesStillFailTheirDevice()
    {
        std::string text;
        for (int i = 0; i < 150; ++i)
            text += "junk\n";
        text += "[device 3]\nkind = sim\nnot a key\n";
        const kvlib::DeviceTable table = kvlib::DeviceTable::fromText(text, configFile, builtInKindsDevices());
        QCOMPARE(toQt(table.find(3)->problems),
                 QStringList{"kvapi: /cfg/receivers.ini:151: device 3: 1 more lines in this section cannot be read; "
                             "device 3 will not open"});
    }

    // Each built-in device opens with its kind's keys: none unknown, every value read.
    void builtInDevicesReadByTheirKindsKeys()
    {
        kvlib::Kinds kinds(kvlib::builtInKinds());
        for (const kvlib::DeviceEntry &device : kinds.defaultDevices()) {
            std::string reason;
            const KvKindTable *kind = kinds.find(device.kind, reason);
            QVERIFY2(kind, reason.c_str());
            std::vector<KvKindSetting> written;
            for (const kvlib::DeviceSetting &setting : device.settings)
                written.push_back({setting.name.c_str(), setting.value.c_str(), 0, 0, 0, KV_FALSE});
            QVERIFY(kvlib::readKindSettings(*kind, written).problems.empty());
        }
    }

    void aProblemOfABuiltInDevice()
    {
        const kvlib::DeviceTable table(builtInKindsDevices());
        QCOMPARE(QString::fromStdString(kvlib::deviceProblem(*table.find(1), 0, "its kind is not built")),
                 "kvapi: device 1 (built in): its kind is not built; device 1 will not open");
    }

    // Which file: the variables as set ("-" unset), with "@" standing for a
    // temporary folder; the path expected, and whether it was named.
    void whereTheFileIs_data()
    {
        QTest::addColumn<QString>("receivers");
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("named");
        QTest::newRow("KVAPI_RECEIVERS first") << "@/r.ini"
                                               << "@/xdg"
                                               << "@/home"
                                               << "@/r.ini" << true;
        QTest::newRow("KVAPI_RECEIVERS relative") << "r.ini"
                                                  << "-"
                                                  << "@/home"
                                                  << "r.ini" << true;
        QTest::newRow("KVAPI_RECEIVERS empty") << ""
                                               << "@/xdg"
                                               << "@/home"
                                               << "@/xdg/kvapi/receivers.ini" << false;
        QTest::newRow("XDG_CONFIG_HOME") << "-"
                                         << "@/xdg"
                                         << "@/home"
                                         << "@/xdg/kvapi/receivers.ini" << false;
        QTest::newRow("XDG_CONFIG_HOME unset") << "-"
                                               << "-"
                                               << "@/home"
                                               << "@/home/.config/kvapi/receivers.ini" << false;
        QTest::newRow("XDG_CONFIG_HOME empty") << "-"
                                               << ""
                                               << "@/home"
                                               << "@/home/.config/kvapi/receivers.ini" << false;
        QTest::newRow("XDG_CONFIG_HOME relative") << "-"
                                                  << "xdg"
                                                  << "@/home"
                                                  << "@/home/.config/kvapi/receivers.ini" << false;
        QTest::newRow("no HOME either") << "-"
                                        << "-"
                                        << ""
                                        << "" << false;
    }
    void whereTheFileIs()
    {
        QFETCH(QString, receivers);
        QFETCH(QString, configHome);
        QFETCH(QString, home);
        QFETCH(QString, path);
        QFETCH(bool, named);
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const auto value = [&](QString text) {
            return text == "-" ? std::nullopt : std::optional(text.replace("@", folder.path()).toLocal8Bit());
        };
        const ScopedVariable setReceivers("KVAPI_RECEIVERS", value(receivers));
        const ScopedVariable setConfigHome("XDG_CONFIG_HOME", value(configHome));
        const ScopedVariable setHome("HOME", value(home));
        const QByteArray expected = *value(path);

        const kvlib::DeviceTableFile file = kvlib::DeviceTable::locate();
        QCOMPARE(QByteArray::fromStdString(file.path), expected);
        QCOMPARE(file.named, named);

        // The table comes from that file, and only from it.
        if (!expected.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(expected))) {
            writeFile(folder.path() + "/xdg/kvapi/receivers.ini", "[device 5]\nkind = sim\n");
            writeFile(folder.path() + "/home/.config/kvapi/receivers.ini", "[device 6]\nkind = sim\n");
            writeFile(folder.path() + "/r.ini", "[device 7]\nkind = sim\n");
            const kvlib::DeviceTable table = kvlib::DeviceTable::load(builtInKindsDevices());
            QVERIFY(table.problems().empty());
            QVERIFY(table.fileRead());
            QCOMPARE(table.entries().size(), 3u);
            QCOMPARE(QByteArray::fromStdString(table.entries()[2].origin.file), expected);
        }
    }

    // Files that cannot be read: the line said, and the built-in devices stay.
    void filesThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("receivers");
        QTest::addColumn<QString>("problem");
        QTest::newRow("named and missing") << "@/missing.ini"
                                           << "kvapi: @/missing.ini: cannot open it: No such file or directory; "
                                              "only the built-in devices 0 and 1 are there";
        QTest::newRow("in a missing folder") << "@/none/r.ini"
                                             << "kvapi: @/none/r.ini: cannot open it: No such file or directory; "
                                                "only the built-in devices 0 and 1 are there";
        QTest::newRow("a folder") << "@"
                                  << "kvapi: @: is a folder, not a file; only the built-in devices 0 and 1 are there";
        QTest::newRow("a FIFO") << "@/fifo"
                                << "kvapi: @/fifo: is not a regular file; only the built-in devices 0 and 1 are there";
        QTest::newRow("too large") << "@/large.ini"
                                   << "kvapi: @/large.ini: is 1048577 bytes, above the limit of 1048576; "
                                      "only the built-in devices 0 and 1 are there";
        QTest::newRow("junk in the name") << "@/\x1b[31m.ini"
                                          << "kvapi: @/\\x1B[31m.ini: cannot open it: No such file or directory; "
                                             "only the built-in devices 0 and 1 are there";
    }
    void filesThatCannotBeRead()
    {
        QFETCH(QString, receivers);
        QFETCH(QString, problem);
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(mkfifo(QFile::encodeName(folder.path() + "/fifo").constData(), 0600) == 0);
        writeFile(folder.path() + "/large.ini", QByteArray(kvlib::DeviceTable::maxFileSize + 1, '#'));
        const ScopedVariable setReceivers("KVAPI_RECEIVERS", receivers.replace("@", folder.path()).toLocal8Bit());

        const kvlib::DeviceTable table = kvlib::DeviceTable::load(builtInKindsDevices());
        QCOMPARE(toQt(table.problems()), QStringList{problem.replace("@", folder.path())});
        QCOMPARE(devicesOf(table), builtIn);
        QVERIFY(!table.fileRead());
    }

    void aFileOfTheLargestSizeIsRead()
    {
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray head = "[device 3]\nkind = sim\n";
        writeFile(folder.path() + "/r.ini", head + QByteArray(kvlib::DeviceTable::maxFileSize - head.size(), '\n'));
        const ScopedVariable setReceivers("KVAPI_RECEIVERS", (folder.path() + "/r.ini").toLocal8Bit());
        const kvlib::DeviceTable table = kvlib::DeviceTable::load(builtInKindsDevices());
        QVERIFY(table.problems().empty());
        QVERIFY(table.find(3) && table.find(3)->mayOpen());
    }

    void aMissingDefaultFileIsNoConfiguration()
    {
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const ScopedVariable setReceivers("KVAPI_RECEIVERS", std::nullopt);
        const ScopedVariable setConfigHome("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
        const kvlib::DeviceTable table = kvlib::DeviceTable::load(builtInKindsDevices());
        QVERIFY(table.problems().empty());
        QCOMPARE(devicesOf(table), builtIn);
        QVERIFY(!table.fileRead());
        QCOMPARE(QString::fromStdString(table.path()), folder.path() + "/kvapi/receivers.ini");
    }
};

QTEST_APPLESS_MAIN(DeviceTableTest)
#include "device_table_test.moc"
