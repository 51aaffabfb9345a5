// The rigctl protocol's answers on their own, as a table: a command line to
// a receiver in a known state, the text that comes back and what the
// receiver was told. What Hamlib's own clients make of these answers is
// rigctl_clients_test's.
#include "listen_address.h"
#include "rigctl_protocol.h"

#include "kv_contract.h"

#include <QTest>

#include <arpa/inet.h>

#include <string>
#include <variant>

Q_DECLARE_METATYPE(std::string)

namespace {

// A receiver that keeps what it is told and answers from it; a wish it is
// told to refuse changes nothing.
class KeptRig final : public kvrigctl::RigTarget {
public:
    kvrigctl::RigFacts rigFacts{9'000, 1'800'000'000, 31, true, true};
    std::int64_t hz = 100'000'000;
    std::int32_t modeCode = kv::modeCode(kv::Mode::WideFm);
    std::int32_t level = 16;
    bool on = true;
    std::int32_t strength = 54; // S9
    std::int32_t raw = 160;
    bool refuses = false;

    kvrigctl::RigFacts facts() const override { return rigFacts; }
    std::int64_t frequency() override { return hz; }
    bool setFrequency(std::int64_t value) override { return keep(hz, value); }
    std::int32_t mode() override { return modeCode; }
    bool setMode(std::int32_t code) override { return keep(modeCode, code); }
    std::int32_t volume() override { return level; }
    bool setVolume(std::int32_t value) override { return keep(level, value); }
    bool power() override { return on; }
    bool setPower(bool value) override { return keep(on, value); }
    std::int32_t signalStrength() override { return strength; }
    std::int32_t rawSignalStrength() override { return raw; }

    // The receiver's state in one line, to compare.
    std::string state() const
    {
        return std::to_string(hz) + " mode " + std::to_string(modeCode) + " volume " + std::to_string(level)
               + (on ? " on" : " off");
    }

private:
    template <class T> bool keep(T &kept, T value)
    {
        if (refuses)
            return false;
        kept = value;
        return true;
    }
};

const std::string Untouched = KeptRig().state();

} // namespace

class RigctlProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<std::string>("reply");
        QTest::addColumn<std::string>("state"); // the receiver's afterwards
        QTest::addColumn<bool>("closes");

        const auto row = [](const char *name, std::string line, std::string reply, std::string state = Untouched,
                            bool closes = false) { QTest::newRow(name) << line << reply << state << closes; };
        row("f", "f", "100000000\n");
        row("F as Hamlib's client sends it", "F 14074000.000000", "RPRT 0\n", "14074000 mode 3 volume 16 on");
        row("F rounds to the Hz", "F 7074000.6", "RPRT 0\n", "7074001 mode 3 volume 16 on");
        row("F below 0", "F -1", "RPRT -1\n");
        row("F beyond a frequency word", "F 21474836480", "RPRT -1\n");
        row("F not a number", "F abc", "RPRT -1\n");
        row("F not finite", "F nan", "RPRT -1\n");
        row("F without argument", "F", "RPRT -1\n");
        row("m: FMW is WFM", "m", "WFM\n140000\n");
        row("M USB", "M USB 2400", "RPRT 0\n", "100000000 mode 5 volume 16 on");
        row("M LSB, passband 0", "M LSB 0", "RPRT 0\n", "100000000 mode 4 volume 16 on");
        row("M AM", "M AM 6000", "RPRT 0\n", "100000000 mode 1 volume 16 on");
        row("M FM is FMN", "M FM 12000", "RPRT 0\n", "100000000 mode 2 volume 16 on");
        row("M WFM is FMW", "M WFM 0", "RPRT 0\n");
        row("M a mode we lack", "M CW 500", "RPRT -1\n");
        row("M without passband", "M USB", "RPRT -1\n");
        row("v", "v", "VFOA\n");
        row("V VFOA", "V VFOA", "RPRT 0\n");
        row("V Main, as rigctl sends VFOA", "V Main", "RPRT 0\n");
        row("V VFOB", "V VFOB", "RPRT -1\n");
        row("t: never transmitting", "t", "0\n");
        row("T 1 refused", "T 1", "RPRT -9\n");
        row("l STRENGTH at S9", "l STRENGTH", "0\n");
        row("l RAWSTR", "l RAWSTR", "160\n");
        row("l AF", "l AF", "0.516129\n");
        row("l a level we lack", "l SWR", "RPRT -1\n");
        row("L AF 1", "L AF 1.000000", "RPRT 0\n", "100000000 mode 3 volume 31 on");
        row("L AF clamps", "L AF 7", "RPRT 0\n", "100000000 mode 3 volume 31 on");
        row("L AF 0 is silence", "L AF 0", "RPRT 0\n", "100000000 mode 3 volume 0 on");
        row("L STRENGTH is read only", "L STRENGTH 3", "RPRT -1\n");
        row("get_powerstat", "\\get_powerstat", "1\n");
        row("set_powerstat 0", "\\set_powerstat 0", "RPRT 0\n", "100000000 mode 3 volume 16 off");
        row("set_powerstat standby is off", "\\set_powerstat 2", "RPRT 0\n", "100000000 mode 3 volume 16 off");
        row("set_powerstat 3 is no state", "\\set_powerstat 3", "RPRT -1\n");
        row("get_lock_mode: a number, so M is sent", "\\get_lock_mode", "0\n");
        row("chk_vfo", "\\chk_vfo", "0\n");
        row("long name", "\\get_freq", "100000000\n");
        row("trailing CR", "f\r", "100000000\n");
        row("leading blanks", "  \tf", "100000000\n");
        row("empty line: no answer", "", "");
        row("unknown short command", "s", "RPRT -11\n");
        row("unknown long command", "\\send_morse CQ", "RPRT -11\n");
        row("binary junk", std::string("\x01\xff\x80zz", 5), "RPRT -11\n");
        row("a NUL is no command", std::string("\0", 1), "RPRT -11\n");
        row("q", "q", "RPRT 0\n", Untouched, true);
        row("extended f", "+f", "get_freq:\nFrequency: 100000000\nRPRT 0\n");
        row("extended m with ;", ";m", "get_mode:;Mode: WFM;Passband: 140000;RPRT 0\n");
        row("extended F echoes its argument", "+F 14074000", "set_freq: 14074000\nRPRT 0\n",
            "14074000 mode 3 volume 16 on");
        row("extended level", "+l STRENGTH", "get_level: STRENGTH\n0\nRPRT 0\n");
        row("extended set level with |", "|L AF 0", "set_level: AF 0|RPRT 0\n", "100000000 mode 3 volume 0 on");
        row("extended power", "+\\get_powerstat", "get_powerstat:\nPower Status: 1\nRPRT 0\n");
        row("extended error", "+T 1", "set_ptt: 1\nRPRT -9\n");
        row("extended F out of the span echoes what it read", "+F 0", "set_freq: 0\nRPRT -1\n");
        row("extended F echoes no bytes it could not read", std::string("+F 7000000\0\x1b[2J", 15),
            "set_freq:\nRPRT -1\n");
        row("extended f echoes no words it does not take", "+f \x1b[2J\x07",
            "get_freq:\nFrequency: 100000000\nRPRT 0\n");
        row("extended level echoes no level it does not know", "+l \x1b]0;x\x07", "get_level:\nRPRT -1\n");
        row("extended M echoes a mode it read", "+M USB 2400", "set_mode: USB 2400\nRPRT 0\n",
            "100000000 mode 5 volume 16 on");
        row("extended M echoes none it could not", "+M \x1b[2J 2400", "set_mode:\nRPRT -1\n");
        row("extended chk_vfo", "+\\chk_vfo", "ChkVFO: 0\n");
        row("extended unknown", "+s", "RPRT -11\n");
    }
    void answers()
    {
        QFETCH(std::string, line);
        QFETCH(std::string, reply);
        QFETCH(std::string, state);
        QFETCH(bool, closes);
        KeptRig rig;
        const kvrigctl::Reply answered = kvrigctl::answer(line, rig);
        QCOMPARE(answered.text, reply);
        QCOMPARE(rig.state(), state);
        QCOMPARE(answered.close, closes);
    }

    // FMM is our mono wide FM: Hamlib knows it as WFM, and WFM asked keeps it.
    void monoWideFmStaysMono()
    {
        KeptRig rig;
        rig.modeCode = kv::modeCode(kv::Mode::WideFmMono);
        QCOMPARE(kvrigctl::answer("m", rig).text, std::string("WFM\n140000\n"));
        QCOMPARE(kvrigctl::answer("M WFM 0", rig).text, std::string("RPRT 0\n"));
        QCOMPARE(rig.modeCode, kv::modeCode(kv::Mode::WideFmMono));
        QCOMPARE(kvrigctl::answer("M FM 0", rig).text, std::string("RPRT 0\n"));
        QCOMPARE(kvrigctl::answer("M WFM 0", rig).text, std::string("RPRT 0\n"));
        QCOMPARE(rig.modeCode, kv::modeCode(kv::Mode::WideFm));
    }

    // A frequency the receiver cannot tune is refused and tunes nothing, so
    // that Hamlib's client never reads back a clamped one it took for the
    // one asked; a kind that names no span takes any the frequency word holds.
    void frequencyOutsideTheSpan_data()
    {
        QTest::addColumn<qint64>("lowest");
        QTest::addColumn<qint64>("highest");
        QTest::addColumn<std::string>("line");
        QTest::addColumn<std::string>("reply");
        QTest::addColumn<qint64>("tuned");
        const qint64 none = 100'000'000;
        const auto row = [](const char *name, qint64 lowest, qint64 highest, const char *line, const char *reply,
                            qint64 tuned) {
            QTest::newRow(name) << lowest << highest << std::string(line) << std::string(reply) << tuned;
        };
        row("0 Hz, below the span", 9'000, 1'800'000'000, "F 0", "RPRT -1\n", none);
        row("1 Hz below the lowest", 9'000, 1'800'000'000, "F 8999", "RPRT -1\n", none);
        row("the lowest", 9'000, 1'800'000'000, "F 9000.000000", "RPRT 0\n", 9'000);
        row("rounds up to the lowest", 9'000, 1'800'000'000, "F 8999.5", "RPRT 0\n", 9'000);
        row("the highest", 9'000, 1'800'000'000, "F 1800000000", "RPRT 0\n", 1'800'000'000);
        row("1 Hz above the highest", 9'000, 1'800'000'000, "F 1800000001", "RPRT -1\n", none);
        row("the largest frequency word, above the span", 9'000, 1'800'000'000, "F 21474836479", "RPRT -1\n", none);
        row("no span: 0 Hz", 0, 0, "F 0", "RPRT 0\n", 0);
        row("no span: above 2^31 Hz", 0, 0, "F 3000000010", "RPRT 0\n", 3'000'000'010);
        row("no span: the largest frequency word", 0, 0, "F 21474836479", "RPRT 0\n", 21'474'836'479);
        row("no span: beyond the frequency word", 0, 0, "F 21474836480", "RPRT -1\n", none);
    }
    void frequencyOutsideTheSpan()
    {
        QFETCH(qint64, lowest);
        QFETCH(qint64, highest);
        QFETCH(std::string, line);
        QFETCH(std::string, reply);
        QFETCH(qint64, tuned);
        KeptRig rig;
        rig.rigFacts.lowestHz = lowest;
        rig.rigFacts.highestHz = highest;
        QCOMPARE(kvrigctl::answer(line, rig).text, reply);
        QCOMPARE(rig.hz, tuned);
    }

    void refusedWishesSayRejected_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::newRow("F") << std::string("F 7000000");
        QTest::newRow("M") << std::string("M AM 0");
        QTest::newRow("L AF") << std::string("L AF 0.5");
        QTest::newRow("set_powerstat") << std::string("\\set_powerstat 0");
    }
    void refusedWishesSayRejected()
    {
        QFETCH(std::string, line);
        KeptRig rig;
        rig.refuses = true;
        QCOMPARE(kvrigctl::answer(line, rig).text, std::string("RPRT -9\n"));
        QCOMPARE(rig.state(), Untouched);
    }

    // A kind without meters: Hamlib answers a level the rig has not with
    // "invalid parameter", and dump_state leaves it out of the levels.
    void metersAKindLacks()
    {
        KeptRig rig;
        rig.rigFacts.signalStrength = false;
        rig.rigFacts.rawSignalStrength = false;
        QCOMPARE(kvrigctl::answer("l STRENGTH", rig).text, std::string("RPRT -1\n"));
        QCOMPARE(kvrigctl::answer("l RAWSTR", rig).text, std::string("RPRT -1\n"));
        QVERIFY(kvrigctl::answer("\\dump_state", rig).text.find("\n0x8\n0x8\n") != std::string::npos);
    }

    void meterScale_data()
    {
        QTest::addColumn<int>("reading");
        QTest::addColumn<std::string>("dbOverS9");
        QTest::newRow("0: S0 and below") << 0 << std::string("-54\n");
        QTest::newRow("54: S9") << 54 << std::string("0\n");
        QTest::newRow("120: S9+66") << 120 << std::string("66\n");
    }
    void meterScale()
    {
        QFETCH(int, reading);
        QFETCH(std::string, dbOverS9);
        KeptRig rig;
        rig.strength = reading;
        QCOMPARE(kvrigctl::answer("l STRENGTH", rig).text, dbOverS9);
    }

    // What Hamlib's NET rigctl client parses at open, line by line.
    void stateDump_data()
    {
        QTest::addColumn<qint64>("lowest");
        QTest::addColumn<qint64>("highest");
        QTest::addColumn<std::string>("range");
        QTest::newRow("the device's span") << qint64{9'000} << qint64{1'800'000'000}
                                           << std::string("9000.000000 1800000000.000000 0x6d -1 -1 0x1 0x0");
        QTest::newRow("a span the kind does not know: the frequency word's")
            << qint64{0} << qint64{0} << std::string("0.000000 21474836479.000000 0x6d -1 -1 0x1 0x0");
    }
    void stateDump()
    {
        QFETCH(qint64, lowest);
        QFETCH(qint64, highest);
        QFETCH(std::string, range);
        KeptRig rig;
        rig.rigFacts.lowestHz = lowest;
        rig.rigFacts.highestHz = highest;
        const std::string expected = "1\n0\n0\n" + range
                                     + "\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0x6d 1\n0 0\n"
                                       "0x1 6800\n0x20 12000\n0x40 140000\n0x8 2400\n0x4 2400\n0 0\n"
                                       "0\n0\n0\n0\n\n\n0x0\n0x0\n0x44000008\n0x8\n0x0\n0x0\n"
                                       "vfo_ops=0x0\nptt_type=0x0\ntargetable_vfo=0x0\nhas_set_vfo=1\n"
                                       "has_get_vfo=1\nhas_set_freq=1\nhas_get_freq=1\ndone\n";
        QCOMPARE(kvrigctl::answer("\\dump_state", rig).text, expected);
        QCOMPARE(kvrigctl::answer("+\\dump_state", rig).text, "dump_state:\n" + expected + "RPRT 0\n");
    }

    void listenAddresses_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown"); // or the start of why it is none
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("beyond"); // reachable beyond this machine
        const auto row = [](const char *name, const char *value, const char *shown, int family, bool beyond = false) {
            QTest::newRow(name) << value << shown << family << beyond;
        };
        row("port alone: loopback", "4532", "127.0.0.1:4532", AF_INET);
        row("IPv4", "127.0.0.2:4533", "127.0.0.2:4533", AF_INET);
        row("every interface, when said", "0.0.0.0:4532", "0.0.0.0:4532", AF_INET, true);
        row("an interface's own address", "192.168.1.5:4532", "192.168.1.5:4532", AF_INET, true);
        row("IPv6 loopback", "[::1]:4532", "[::1]:4532", AF_INET6);
        row("IPv6 and IPv4 wildcard", "[::]:4532", "[::]:4532", AF_INET6, true);
        row("IPv4 wildcard mapped", "[::ffff:0.0.0.0]:4532", "[::ffff:0.0.0.0]:4532", AF_INET6, true);
        row("IPv4 loopback mapped", "[::ffff:127.0.0.1]:4532", "[::ffff:127.0.0.1]:4532", AF_INET6);
        row("IPv6 unique local", "[fd00::77]:4532", "[fd00::77]:4532", AF_INET6, true);
        row("no port", "127.0.0.1:", "'' is no port", 0);
        row("port 0", "0", "'0' is no port", 0);
        row("port too high", "65536", "'65536' is no port", 0);
        row("port with letters", "45x2", "'45x2' is no port", 0);
        row("a name, never looked up", "localhost:4532", "'localhost' is no numeric IPv4", 0);
        row("IPv6 without brackets", "::1:4532", "'::1' is no numeric IPv4", 0);
        row("IPv6 brackets unclosed", "[::1:4532", "an IPv6 address is written", 0);
    }
    void listenAddresses()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QFETCH(int, family);
        QFETCH(bool, beyond);
        const auto parsed = kvrigctl::parseListenAddress(value.toStdString());
        if (family == 0) {
            const auto *why = std::get_if<std::string>(&parsed);
            QVERIFY(why);
            QVERIFY2(why->rfind(shown.toStdString(), 0) == 0, why->c_str());
            return;
        }
        const auto *address = std::get_if<kvrigctl::ListenAddress>(&parsed);
        QVERIFY(address);
        QCOMPARE(QString::fromStdString(address->text), shown);
        QCOMPARE(int{address->address.ss_family}, family);
        QCOMPARE(address->beyondThisMachine, beyond);
    }
};

QTEST_GUILESS_MAIN(RigctlProtocolTest)
#include "rigctl_protocol_test.moc"
