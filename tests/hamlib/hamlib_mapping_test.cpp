// The mapping of modes and meters against rigs other than the dummy, which
// has every mode: a rig without wide FM, one with only narrow FM, one with
// no FM at all, and the meter scales at their ends.
#include "kv_contract.h"
#include "rig_mapping.h"
#include "rig_settings.h"
#include "section_settings.h"

#include <iterator>

#include <QTest>

#include <string>
#include <variant>
#include <vector>

using namespace kvhamlib;

class HamlibMappingTest : public QObject {
    Q_OBJECT

private slots:
    // How the kind's lines name a rig: its model and port.
    void describesItsDefaultAndItsSettings_data()
    {
        QTest::addColumn<QString>("model"); // empty: the default
        QTest::addColumn<QString>("port");  // empty: the default
        QTest::addColumn<QString>("text");
        QTest::newRow("the default") << QString() << QString() << "Hamlib model 2 (NET rigctl) at 127.0.0.1:4532";
        QTest::newRow("a serial rig") << "1"
                                      << "/dev/ttyUSB0"
                                      << "Hamlib model 1 (Dummy) at /dev/ttyUSB0";
    }
    void describesItsDefaultAndItsSettings()
    {
        QFETCH(QString, model);
        QFETCH(QString, port);
        QFETCH(QString, text);
        SectionSettings::Written written;
        if (!model.isEmpty())
            written.emplace_back("model", model.toStdString());
        if (!port.isEmpty())
            written.emplace_back("port", port.toStdString());
        KvKindTable table{};
        table.kind = "hamlib";
        table.keys = Keys;
        table.keyCount = std::size(Keys);
        const SectionSettings settings(table, written);
        const auto read = readSettings(settings.data(), settings.size());
        QVERIFY(std::holds_alternative<RigSettings>(read));
        QCOMPARE(QString::fromStdString(describeRig(std::get<RigSettings>(read))), text);
    }

    void modesAgainstTheRigsList_data()
    {
        QTest::addColumn<rmode_t>("rigModes");
        QTest::addColumn<int>("code");
        QTest::addColumn<rmode_t>("sent"); // RIG_MODE_NONE: refused
        constexpr rmode_t hf = RIG_MODE_AM | RIG_MODE_LSB | RIG_MODE_USB | RIG_MODE_CW;
        constexpr rmode_t vhf = hf | RIG_MODE_FM | RIG_MODE_WFM;
        QTest::newRow("AM") << vhf << 1 << rmode_t{RIG_MODE_AM};
        QTest::newRow("FMN is FM") << vhf << 2 << rmode_t{RIG_MODE_FM};
        QTest::newRow("FMN on a rig with both FMs") << rmode_t{vhf | RIG_MODE_FMN} << 2 << rmode_t{RIG_MODE_FM};
        QTest::newRow("FMN where the rig has only FMN") << rmode_t{hf | RIG_MODE_FMN} << 2 << rmode_t{RIG_MODE_FMN};
        QTest::newRow("FMW") << vhf << 3 << rmode_t{RIG_MODE_WFM};
        QTest::newRow("LSB") << vhf << 4 << rmode_t{RIG_MODE_LSB};
        QTest::newRow("USB") << vhf << 5 << rmode_t{RIG_MODE_USB};
        QTest::newRow("FMM") << vhf << 6 << rmode_t{RIG_MODE_WFM};
        QTest::newRow("no FM on a short-wave rig") << hf << 2 << rmode_t{RIG_MODE_NONE};
        QTest::newRow("no FMW on a short-wave rig") << hf << 3 << rmode_t{RIG_MODE_NONE};
        QTest::newRow("no FMM on a short-wave rig") << hf << 6 << rmode_t{RIG_MODE_NONE};
        QTest::newRow("no LSB on an FM receiver") << rmode_t{RIG_MODE_FM | RIG_MODE_WFM} << 4 << rmode_t{RIG_MODE_NONE};
        QTest::newRow("no AM") << rmode_t{RIG_MODE_USB} << 1 << rmode_t{RIG_MODE_NONE};
        QTest::newRow("code 0") << vhf << 0 << rmode_t{RIG_MODE_NONE};
        QTest::newRow("code 7") << vhf << 7 << rmode_t{RIG_MODE_NONE};
    }
    void modesAgainstTheRigsList()
    {
        QFETCH(rmode_t, rigModes);
        QFETCH(int, code);
        QFETCH(rmode_t, sent);
        QCOMPARE(hamlibMode(code, rigModes).value_or(RIG_MODE_NONE), sent);
    }

    void modeTheRigReports_data()
    {
        QTest::addColumn<rmode_t>("reported");
        QTest::addColumn<int>("lastCode");
        QTest::addColumn<int>("code"); // 0: no code, the last one stays
        QTest::newRow("WFM after FMM stays FMM") << rmode_t{RIG_MODE_WFM} << 6 << 6;
        QTest::newRow("WFM after AM is FMW") << rmode_t{RIG_MODE_WFM} << 1 << 3;
        QTest::newRow("FMN") << rmode_t{RIG_MODE_FMN} << 1 << 2;
        QTest::newRow("FM after FMM") << rmode_t{RIG_MODE_FM} << 6 << 2;
        QTest::newRow("LSB") << rmode_t{RIG_MODE_LSB} << 1 << 4;
        QTest::newRow("CW has no code") << rmode_t{RIG_MODE_CW} << 5 << 0;
    }
    void modeTheRigReports()
    {
        QFETCH(rmode_t, reported);
        QFETCH(int, lastCode);
        QFETCH(int, code);
        QCOMPARE(modeCodeOf(reported, lastCode).value_or(0), code);
    }

    void metersAtTheirEnds_data()
    {
        QTest::addColumn<int>("dbOverS9");
        QTest::addColumn<int>("strength");
        QTest::addColumn<int>("raw");
        QTest::newRow("S9") << 0 << 54 << 114;
        QTest::newRow("S9 + 20") << 20 << 74 << 154;
        QTest::newRow("below the scale") << -60 << 0 << 0;
        QTest::newRow("bottom of the S-meter") << -54 << 0 << 6;
        QTest::newRow("top of the S-meter") << 66 << 120 << 246;
        QTest::newRow("above both scales") << 80 << 120 << 255;
    }
    void metersAtTheirEnds()
    {
        QFETCH(int, dbOverS9);
        QFETCH(int, strength);
        QFETCH(int, raw);
        QCOMPARE(signalStrengthOf(dbOverS9), strength);
        QCOMPARE(rawSignalStrengthOf(dbOverS9), raw);
    }

    void volumeRoundTrips()
    {
        for (std::int32_t volume = 0; volume <= MaxVolume; ++volume)
            QCOMPARE(volumeOf(afLevelOf(volume)), volume);
        QCOMPARE(volumeOf(1.5f), MaxVolume);
        QCOMPARE(volumeOf(-0.2f), 0);
    }
};

QTEST_GUILESS_MAIN(HamlibMappingTest)
#include "hamlib_mapping_test.moc"
