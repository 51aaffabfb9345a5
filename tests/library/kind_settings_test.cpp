// A section's settings read by its kind's described keys: each type, its
// range, a missing required key, defaults, the library's own keys, and the
// numbers whatever the process's locale.
#include "kind_settings.h"

#include <QtTest>

#include <clocale>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// An infinite end means no limit on that side. With both ends infinite, gain is refused as plain
// "not a number" and described as "number", while the finite ends of level are quoted in both
// texts.
constexpr double Unbounded = std::numeric_limits<double>::infinity();
// The order of the rows counts: defaults follow in it (count, then power), the message for an
// unknown key lists the names in it, and typeTexts() expects one text per row in it. Only args is
// required, so the cases write it except where its absence is the point.
constexpr KvKindKey Keys[] = {
    {"name", KV_KEY_TEXT, 0, 0, nullptr, nullptr, KV_FALSE, "any text"},
    {"count", KV_KEY_WHOLE, 1, 30000, nullptr, "2000", KV_FALSE, "a whole number"},
    {"gain", KV_KEY_DECIMAL, -Unbounded, Unbounded, nullptr, nullptr, KV_FALSE, "any number"},
    {"level", KV_KEY_DECIMAL, -1, 0.5, nullptr, nullptr, KV_FALSE, "a number in a range"},
    {"power", KV_KEY_CHOICE, 0, 0, "soft|rig", "soft", KV_FALSE, "two words"},
    {"pace", KV_KEY_CHOICE, 0, 0, "real|fast|slow", nullptr, KV_FALSE, "three words"},
    {"audio_out", KV_KEY_SOUND, 0, 0, nullptr, nullptr, KV_FALSE, "a sink or none"},
    {"args", KV_KEY_TEXT, 0, 0, nullptr, nullptr, KV_TRUE, "which device"},
};

// Returned by value, yet still pointing at the static Keys, so the table stays usable after the
// call. The braces zero whatever is not set here.
KvKindTable testTable()
{
    KvKindTable table{};
    table.contractVersion = KV_KIND_CONTRACT_VERSION;
    table.kind = "test";
    table.keys = Keys;
    table.keyCount = std::size(Keys);
    return table;
}

using Written = std::vector<std::pair<std::string, std::string>>;

// What the kind is handed, one "key=value whole decimal choice none" each,
// and the problems, "index: what" each.
struct Read {
    QStringList settings;
    QStringList problems;
};

// Turns the written pairs into the library's settings, reads them against testTable() and flattens
// the answer into strings that one QCOMPARE can check. The result holds its own copies, so it does
// not depend on the pairs afterwards.
Read readAll(const Written &written)
{
    std::vector<KvKindSetting> text;
    // The pairs must be bound by reference: text keeps bare c_str() pointers, which would dangle
    // if each turn of the loop worked on its own copy of the strings.
    for (const auto &[key, value] : written)
        text.push_back({key.c_str(), value.c_str(), 0, 0, 0, KV_FALSE});
    // A key the library takes for itself. It is passed along so that it is neither reported as
    // unknown nor handed to the kind, though messages still list it after the kind's own keys.
    constexpr std::string_view LibraryKeys[] = {"rigctl"};
    const kvlib::KindSettings read = kvlib::readKindSettings(testTable(), text, LibraryKeys);
    Read result;
    // Shows all the value fields whatever the key's type, so a number landing in the wrong one is
    // noticed: level 0.5 must give "level=0.5 0 0.5 0 0". The %1 form of arg() writes a decimal
    // point in any locale.
    for (const KvKindSetting &setting : read.settings)
        result.settings << QStringLiteral("%1=%2 %3 %4 %5 %6")
                               .arg(setting.key, setting.value)
                               .arg(setting.whole)
                               .arg(setting.decimal)
                               .arg(setting.choice)
                               .arg(setting.none ? 1 : 0);
    // The index is the setting's place among those written, counted from 0. A problem that belongs
    // to no setting, such as a missing required key, is shown as "section".
    for (const kvlib::SettingProblem &problem : read.problems)
        result.problems << QStringLiteral("%1: %2")
                               .arg(problem.index == kvlib::SettingProblem::NoSetting ? QStringLiteral("section")
                                                                                      : QString::number(problem.index))
                               .arg(QString::fromStdString(problem.what));
    return result;
}

// Only count and power have a default in Keys, and they come in that order. A default is parsed
// like a written value: count has its text and the whole number 2000, power the index 0 of soft.
const QString Defaults[] = {"count=2000 2000 0 0 0", "power=soft 0 0 0 0"};

} // namespace

// Lets QtTest carry the pairs in a data column. It has to stand outside the unnamed namespace
// because it specialises a Qt template.
Q_DECLARE_METATYPE(Written)

class KindSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // A refused value leaves its key out altogether; the default does not step in for it. So the
    // rows with a bad count expect no count line, only the default of power.
    void reads_data()
    {
        QTest::addColumn<Written>("written");
        QTest::addColumn<QStringList>("settings"); // after those written, the defaults of keys left out
        QTest::addColumn<QStringList>("problems");
        const QStringList defaults(std::begin(Defaults), std::end(Defaults));
        // Appends both defaults, so it suits only rows that write neither count nor power. The
        // others spell out their whole list.
        const auto with = [&](QStringList first) { return first + defaults; };
        QTest::newRow("the required key alone: the defaults follow")
            << Written{{"args", "driver=x"}} << with({"args=driver=x 0 0 0 0"}) << QStringList{};
        QTest::newRow("text as it is") << Written{{"args", "a"}, {"name", "any, text = 1"}}
                                       << with({"args=a 0 0 0 0", "name=any, text = 1 0 0 0 0"}) << QStringList{};
        // 30000 is the upper end itself, so the range includes its ends.
        QTest::newRow("a whole number replaces its default")
            << Written{{"args", "a"}, {"count", "30000"}}
            << QStringList{"args=a 0 0 0 0", "count=30000 30000 0 0 0", "power=soft 0 0 0 0"} << QStringList{};
        QTest::newRow("a whole number out of range")
            << Written{{"args", "a"}, {"count", "0"}} << QStringList{"args=a 0 0 0 0", "power=soft 0 0 0 0"}
            << QStringList{"1: count '0' is not a whole number from 1 to 30000"};
        QTest::newRow("no whole number") << Written{{"args", "a"}, {"count", "2k"}}
                                         << QStringList{"args=a 0 0 0 0", "power=soft 0 0 0 0"}
                                         << QStringList{"1: count '2k' is not a whole number from 1 to 30000"};
        QTest::newRow("a decimal") << Written{{"args", "a"}, {"gain", "-12.5"}, {"level", "0.5"}}
                                   << with({"args=a 0 0 0 0", "gain=-12.5 0 -12.5 0 0", "level=0.5 0 0.5 0 0"})
                                   << QStringList{};
        QTest::newRow("a decimal comma is no number")
            << Written{{"args", "a"}, {"gain", "1,5"}} << with({"args=a 0 0 0 0"})
            << QStringList{"1: gain '1,5' is not a number"};
        QTest::newRow("a decimal out of its range")
            << Written{{"args", "a"}, {"level", "0.75"}} << with({"args=a 0 0 0 0"})
            << QStringList{"1: level '0.75' is not a number from -1 to 0.5"};
        // Refused even though the range of gain is infinite both ways: the value itself has to be
        // finite.
        QTest::newRow("infinity is no number") << Written{{"args", "a"}, {"gain", "inf"}} << with({"args=a 0 0 0 0"})
                                               << QStringList{"1: gain 'inf' is not a number"};
        // The index counts from 0 within the key's words: rig is 1 in soft|rig, slow is 2 in
        // real|fast|slow.
        QTest::newRow("a choice by its index")
            << Written{{"args", "a"}, {"power", "rig"}, {"pace", "slow"}}
            << QStringList{"args=a 0 0 0 0", "power=rig 0 0 1 0", "pace=slow 0 0 2 0", "count=2000 2000 0 0 0"}
            << QStringList{};
        QTest::newRow("not one of two words")
            << Written{{"args", "a"}, {"power", "off"}} << QStringList{"args=a 0 0 0 0", "count=2000 2000 0 0 0"}
            << QStringList{"1: power 'off' is neither soft nor rig"};
        // The words are matched with their case, so Fast is not fast.
        QTest::newRow("not one of three words") << Written{{"args", "a"}, {"pace", "Fast"}} << with({"args=a 0 0 0 0"})
                                                << QStringList{"1: pace 'Fast' is none of real, fast, slow"};
        // A key written three times is handed on three times, in order and without a problem. Only
        // the word none sets the last field; an empty value stays an empty text.
        QTest::newRow("a sound by name, none, or the default")
            << Written{{"args", "a"}, {"audio_out", "none"}, {"audio_out", "sink"}, {"audio_out", ""}}
            << with({"args=a 0 0 0 0", "audio_out=none 0 0 0 1", "audio_out=sink 0 0 0 0", "audio_out= 0 0 0 0"})
            << QStringList{};
        QTest::newRow("an unknown key, with the library's keys among those taken")
            << Written{{"args", "a"}, {"colour", "red"}} << with({"args=a 0 0 0 0"})
            << QStringList{"1: kind test has no key 'colour' (it takes name, count, gain, level, power, pace, "
                           "audio_out, args, rigctl)"};
        QTest::newRow("the library's key is not the kind's")
            << Written{{"rigctl", "4532"}, {"args", "a"}} << with({"args=a 0 0 0 0"}) << QStringList{};
        // Escape and tab come out as \x1B and \x09, so a message cannot send control characters to
        // a terminal. Two problems in one section also show that reading goes on after the first.
        QTest::newRow("what the section wrote is shown printable")
            << Written{{"args", "a"}, {"count", "1\x1b[2J"}, {"col\tour", "x"}}
            << QStringList{"args=a 0 0 0 0", "power=soft 0 0 0 0"}
            << QStringList{"1: count '1\\x1B[2J' is not a whole number from 1 to 30000",
                           "2: kind test has no key 'col\\x09our' (it takes name, count, gain, level, power, pace, "
                           "audio_out, args, rigctl)"};
        QTest::newRow("a required key missing") << Written{{"name", "x"}} << with({"name=x 0 0 0 0"})
                                                << QStringList{"section: kind test needs args (which device)"};
    }
    void reads()
    {
        QFETCH(Written, written);
        QFETCH(QStringList, settings);
        QFETCH(QStringList, problems);
        const Read read = readAll(written);
        QCOMPARE(read.problems, problems);
        QCOMPARE(read.settings, settings);
    }

    // The window's process follows the user's locale, where a decimal comma is usual.
    void numbersUnderADecimalComma()
    {
        // Copied into a string because a later setlocale() may overwrite the text the pointer
        // refers to.
        const std::string before = std::setlocale(LC_ALL, nullptr);
        // A failed call leaves the locale as it was, so skipping here needs no restoring.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            QSKIP("no locale de_DE.UTF-8 here (Debian's locales-all has it)");
        // A parser that followed this locale would stop at the point and read -0.25 as 0, and
        // would accept -0,25. Both readings are therefore checked.
        const Read point = readAll({{"args", "a"}, {"level", "-0.25"}});
        const Read comma = readAll({{"args", "a"}, {"level", "-0,25"}});
        // Restored before the checks, since a failing QCOMPARE or QVERIFY returns at once and
        // would leave the comma to the tests that follow.
        std::setlocale(LC_ALL, before.c_str());
        QCOMPARE(point.problems, QStringList{});
        QVERIFY(point.settings.contains("level=-0.25 0 -0.25 0 0"));
        QCOMPARE(comma.problems, QStringList{"1: level '-0,25' is not a number from -1 to 0.5"});
    }

    // A range is shown only where there is one: level gives "number -1..0.5", gain just "number".
    void typeTexts()
    {
        QStringList texts;
        for (const KvKindKey &key : Keys)
            texts << QString::fromStdString(kvlib::keyTypeText(key));
        QCOMPARE(texts, (QStringList{"text", "whole 1..30000", "number", "number -1..0.5", "soft|rig", "real|fast|slow",
                                     "sound (a name, or none)", "text"}));
    }
};

QTEST_APPLESS_MAIN(KindSettingsTest)
#include "kind_settings_test.moc"
