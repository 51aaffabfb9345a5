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
};

QTEST_APPLESS_MAIN(LibrarySettingsTest)
#include "library_settings_test.moc"
