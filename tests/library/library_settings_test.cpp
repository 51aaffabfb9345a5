// The library-wide settings under their library names and under the names
// the simulated receiver once gave them, which tests and users still set.
#include "library_settings.h"
#include "scoped_environment.h"

#include <QtTest>

#include <clocale>
#include <string>

class LibrarySettingsTest : public QObject {
    Q_OBJECT

private slots:
    void timeScale_data()
    {
        QTest::addColumn<QByteArray>("name");   // KVAPI_TIME_SCALE; null: unset
        QTest::addColumn<QByteArray>("former"); // KVSIM_TIME_SCALE; null: unset
        QTest::addColumn<double>("scale");
        QTest::newRow("neither: real time") << QByteArray() << QByteArray() << 1.0;
        QTest::newRow("the library name") << QByteArray("0") << QByteArray() << 0.0;
        QTest::newRow("the former name") << QByteArray() << QByteArray("2") << 2.0;
        QTest::newRow("the library name wins") << QByteArray("4") << QByteArray("0") << 4.0;
        QTest::newRow("an empty library name leaves the former") << QByteArray("") << QByteArray("0") << 0.0;
        QTest::newRow("no number: real time") << QByteArray("fast") << QByteArray("0") << 1.0;
        QTest::newRow("never slower than a thousandth") << QByteArray("0.00001") << QByteArray() << 0.001;
    }
    void timeScale()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, former);
        QFETCH(double, scale);
        const ScopedEnvironment environment{{"KVAPI_TIME_SCALE", name.isNull() ? nullptr : name.constData()},
                                            {"KVSIM_TIME_SCALE", former.isNull() ? nullptr : former.constData()}};
        QCOMPARE(kvlib::streamTimeScale(), scale);
    }

    // The window's process follows the user's locale (Qt sets it from the
    // environment), where a decimal comma is usual: the setting is still
    // written with a point.
    void timeScaleUnderDecimalComma_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("scale");
        QTest::newRow("a point") << QByteArray("0.5") << 0.5;
        QTest::newRow("a comma is no number") << QByteArray("0,5") << 1.0;
    }
    void timeScaleUnderDecimalComma()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, scale);
        const std::string before = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            QSKIP("no locale de_DE.UTF-8 here (Debian's locales-all has it)");
        const ScopedEnvironment environment{{"KVAPI_TIME_SCALE", value.constData()}, {"KVSIM_TIME_SCALE", nullptr}};
        const double read = kvlib::streamTimeScale();
        std::setlocale(LC_ALL, before.c_str());
        QCOMPARE(read, scale);
    }

    void testPattern_data()
    {
        QTest::addColumn<QByteArray>("name");   // KVAPI_TEST_PATTERN
        QTest::addColumn<QByteArray>("former"); // KVSIM_TEST_PATTERN
        QTest::addColumn<bool>("wanted");
        QTest::newRow("neither") << QByteArray() << QByteArray() << false;
        QTest::newRow("the library name") << QByteArray("1") << QByteArray() << true;
        QTest::newRow("the former name") << QByteArray() << QByteArray("1") << true;
        QTest::newRow("the library name wins") << QByteArray("0") << QByteArray("1") << false;
        QTest::newRow("only 1 means yes") << QByteArray("yes") << QByteArray() << false;
    }
    void testPattern()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, former);
        QFETCH(bool, wanted);
        const ScopedEnvironment environment{{"KVAPI_TEST_PATTERN", name.isNull() ? nullptr : name.constData()},
                                            {"KVSIM_TEST_PATTERN", former.isNull() ? nullptr : former.constData()}};
        QCOMPARE(kvlib::testPatternWanted(), wanted);
    }

    void playbackFile_data()
    {
        QTest::addColumn<QByteArray>("name");   // KVAPI_PLAYBACK_FILE
        QTest::addColumn<QByteArray>("former"); // KVSIM_PLAYBACK_FILE
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("neither") << QByteArray() << QByteArray() << QByteArray("");
        QTest::newRow("the library name") << QByteArray("/tmp/a.raw") << QByteArray() << QByteArray("/tmp/a.raw");
        QTest::newRow("the former name") << QByteArray() << QByteArray("/tmp/b.raw") << QByteArray("/tmp/b.raw");
        QTest::newRow("the library name wins")
            << QByteArray("/tmp/a.raw") << QByteArray("/tmp/b.raw") << QByteArray("/tmp/a.raw");
    }
    void playbackFile()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, former);
        QFETCH(QByteArray, file);
        const ScopedEnvironment environment{{"KVAPI_PLAYBACK_FILE", name.isNull() ? nullptr : name.constData()},
                                            {"KVSIM_PLAYBACK_FILE", former.isNull() ? nullptr : former.constData()}};
        QCOMPARE(QByteArray::fromStdString(kvlib::playbackFile()), file);
    }

    void speakersAndKernels_data()
    {
        QTest::addColumn<QByteArray>("speaker"); // KVAPI_SPEAKER; null: unset
        QTest::addColumn<QByteArray>("kernels"); // KVAPI_DSP_KERNELS; null: unset
        QTest::addColumn<bool>("speakers");
        QTest::addColumn<bool>("portable");
        QTest::newRow("neither") << QByteArray() << QByteArray() << true << false;
        QTest::newRow("speaker off") << QByteArray("off") << QByteArray() << false << false;
        QTest::newRow("speaker no") << QByteArray("no") << QByteArray() << false << false;
        QTest::newRow("speaker 0") << QByteArray("0") << QByteArray() << false << false;
        QTest::newRow("speaker on") << QByteArray("on") << QByteArray() << true << false;
        QTest::newRow("portable kernels") << QByteArray() << QByteArray("portable") << true << true;
        QTest::newRow("other kernels: the fastest") << QByteArray() << QByteArray("avx2") << true << false;
    }
    void speakersAndKernels()
    {
        QFETCH(QByteArray, speaker);
        QFETCH(QByteArray, kernels);
        QFETCH(bool, speakers);
        QFETCH(bool, portable);
        const ScopedEnvironment environment{{"KVAPI_SPEAKER", speaker.isNull() ? nullptr : speaker.constData()},
                                            {"KVAPI_DSP_KERNELS", kernels.isNull() ? nullptr : kernels.constData()}};
        QCOMPARE(kvlib::speakersEnabled(), speakers);
        QCOMPARE(kvlib::portableKernelsWanted(), portable);
    }
};

QTEST_APPLESS_MAIN(LibrarySettingsTest)
#include "library_settings_test.moc"
