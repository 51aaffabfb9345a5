// The kind's own table, loaded from build/bin/kinds/soapy.so as the library
// loads it: what its status line counts for each of kvband's faults, the
// rate and centre the device reports beside those asked, args with nested
// '='; and that SoapySDR loads our module alone, whatever else is installed.
#include "kind_abi.h"
#include "only_our_soapy_modules.h"
#include "section_settings.h"

#include <QtTest>

#include <SoapySDR/Modules.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

class SoapyStatusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        searchOnlyOurSoapyModules();
        object_ = dlopen(KV_SOAPY_KIND_PATH, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(object_, dlerror());
        const auto entry = reinterpret_cast<KvKindEntry>(dlsym(object_, KV_KIND_ENTRY_NAME));
        QVERIFY(entry);
        table_ = entry();
        QCOMPARE(table_->contractVersion, KV_KIND_CONTRACT_VERSION);
        QVERIFY(table_->status);
    }
    void cleanupTestCase()
    {
        if (object_)
            dlclose(object_);
    }

    // An installed module (Debian's remote one) would join every other test's enumeration.
    void onlyOurModuleIsSearched()
    {
        const std::vector<std::string> modules = SoapySDR::listModules();
        QCOMPARE(modules.size(), std::size_t{1});
        QCOMPARE(std::filesystem::path(modules.front()).parent_path(), std::filesystem::path(KV_SOAPY_MODULES_DIR));
    }

    void statusCounts_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("running") << QStringLiteral("driver=kvband") << QStringLiteral("IQ stream running");
        QTest::newRow("overflows") << QStringLiteral("driver=kvband,overflow_every=57600")
                                   << QStringLiteral("overflows");
        QTest::newRow("gone") << QStringLiteral("driver=kvband,fail_after=100000")
                              << QStringLiteral("IQ stream ended (readStream: STREAM_ERROR)");
        // The open tunes 100 MHz in wide FM: it asks 1.152 MS/s, gets 1 MS/s, and then asks for a centre
        // 284 kHz above (the front end's stopband at 1 MS/s), which the device rounds to 100 kHz steps.
        QTest::newRow("reported beside asked")
            << QStringLiteral("driver=kvband,keeps_rate=1000000,freq_step=100000")
            << QStringLiteral("the device reports 1000000 S/s (asked 1152000) and its centre at 100300000 Hz (asked "
                              "100284000), the station heard at 100000000 Hz");
        // No centre takes the station at 100 MHz off the DC of a device fixed there.
        QTest::newRow("heard at the centre")
            << QStringLiteral("driver=kvband,centre=100000000")
            << QStringLiteral("the station heard at 100000000 Hz at the device's centre");
        // SoapySDR's own rules: a value keeps every '=' after its key's, and reaches the device.
        QTest::newRow("nested arguments")
            << QStringLiteral("driver=kvband, nested = a=b=c") << QStringLiteral("nested=a=b=c");
    }
    void statusCounts()
    {
        QFETCH(QString, args);
        QFETCH(QString, expected);
        KvKindCaps caps{};
        KvKindDevice *device = opened(args, caps);
        QVERIFY(device);
        QCOMPARE(caps.features, KV_FEATURE_DSP);
        table_->setPower(device, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        char status[512] = {};
        table_->status(device, status, sizeof status);
        table_->close(device);
        const QString line = QString::fromUtf8(status);
        qInfo("%s", status);
        QVERIFY2(line.contains(expected), qPrintable(line));
        if (QTest::currentDataTag() == QByteArray("overflows")) {
            const qsizetype at = line.indexOf(QStringLiteral(" overflows"));
            const qsizetype before = line.lastIndexOf(QLatin1Char(' '), at - 1);
            QVERIFY2(line.mid(before + 1, at - before - 1).toInt() > 0, qPrintable(line));
        }
    }

    // The span the open says it receives: the device's centres widened by the
    // farthest a station is heard from one (wide FM at 1.152 MS/s:
    // 0.4 x 1.152 MHz - 100 kHz), never below 0 Hz.
    void spanReceived_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<qint64>("lowest");
        QTest::addColumn<qint64>("highest");
        QTest::newRow("9 kHz to 1.8 GHz") << QStringLiteral("driver=kvband") << qint64{0} << qint64{1'800'360'800};
        QTest::newRow("a fixed centre") << QStringLiteral("driver=kvband,centre=100250000") << qint64{99'889'200}
                                        << qint64{100'610'800};
    }
    void spanReceived()
    {
        QFETCH(QString, args);
        QFETCH(qint64, lowest);
        QFETCH(qint64, highest);
        KvKindCaps caps{};
        KvKindDevice *device = opened(args, caps);
        QVERIFY(device);
        table_->close(device);
        QCOMPARE(caps.lowestHz, lowest);
        QCOMPARE(caps.highestHz, highest);
    }

private:
    // The device the args name, or null with the reason said.
    KvKindDevice *opened(const QString &args, KvKindCaps &caps)
    {
        const QByteArray argsText = args.toUtf8();
        const SectionSettings settings(*table_, {{"args", argsText.toStdString()}});
        char reason[256] = {};
        KvKindDevice *device = table_->open(settings.data(), settings.size(), &caps, reason, sizeof reason);
        if (!device)
            qWarning("%s: %s", argsText.constData(), reason);
        return device;
    }

    void *object_ = nullptr;
    const KvKindTable *table_ = nullptr;
};

QTEST_APPLESS_MAIN(SoapyStatusTest)
#include "soapy_status_test.moc"
