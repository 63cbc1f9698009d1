// The extcap command line as Wireshark gives it, and the texts Wireshark reads back.
#include "extcap/extcapcapture.h"
#include "extcap/extcapprotocol.h"

#include <QRegularExpression>
#include <QTest>

// Lets the enum be a column of test data. It has to stand at global scope, before addColumn and
// QFETCH use the type.
Q_DECLARE_METATYPE(ExtcapRequest::Action)

namespace {

// Puts a program name in front, as in a real argv, so the rows list only the options.
ExtcapRequest parse(const QStringList& args)
{
    std::vector<std::string> argv{"zentaro-extcap"};
    for (const QString& arg : args)
        argv.push_back(arg.toStdString());
    return parseExtcapRequest(argv);
}

} // namespace

class TestExtcapProtocol final : public QObject {
    Q_OBJECT

private slots:
    void requests_data()
    {
        using A = ExtcapRequest::Action;
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<A>("action");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("fifo");
        // Compared only for captures; in the other rows the 500 is a filler.
        QTest::addColumn<QString>("bitRate");  // what the channel opens with
        QTest::addColumn<bool>("listenOnly");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("mask");
        // As Wireshark 4.0 calls an extcap program.
        QTest::newRow("interfaces") << QStringList{"--extcap-interfaces", "--extcap-version=4.0"} << A::Interfaces << ""
                                    << "" << "500" << false << "" << "";
        // Here the option's value is a separate argument; the next row joins it with an equals
        // sign. Both forms must parse alike.
        QTest::newRow("dlts") << QStringList{"--extcap-dlts", "--extcap-interface", "zentaro-ZT4A7701"} << A::Dlts
                              << "zentaro-ZT4A7701" << "" << "500" << false << "" << "";
        QTest::newRow("config") << QStringList{"--extcap-config", "--extcap-interface=zentaro-X"} << A::Config
                                << "zentaro-X" << "" << "500" << false << "" << "";
        // A bare --listen-only switches it on. The capture filter and --debug have no column: they
        // must be accepted without changing any of the compared fields.
        QTest::newRow("capture with every option")
            << QStringList{"--capture", "--extcap-interface", "zentaro-ZT4A7701", "--fifo", "/tmp/wireshark_extcap",
                           "--bitrate", "250", "--listen-only", "--acceptance-code", "0x20000000",
                           "--acceptance-mask", "0x001FFFFF", "--extcap-capture-filter", "can.id == 1", "--debug"}
            << A::Capture << "zentaro-ZT4A7701" << "/tmp/wireshark_extcap" << "250" << true << "0x20000000"
            << "0x001FFFFF";
        // The bus timing wins over the bit rate when both are given, so the channel opens with
        // 0x03:0x1C and not 250. A flag given as =false stays off.
        QTest::newRow("capture, options with =")
            << QStringList{"--capture", "--extcap-interface=zentaro-A", "--fifo=/f", "--bitrate=250",
                           "--btr=0x03:0x1C", "--listen-only=false"}
            << A::Capture << "zentaro-A" << "/f" << "0x03:0x1C" << false << "" << "";
        // An empty value is not an error: it counts as if the option had not been given.
        QTest::newRow("an empty rate is the default") << QStringList{"--capture", "--extcap-interface", "zentaro-A",
                                                                     "--fifo", "/f", "--bitrate", ""}
                                                      << A::Capture << "zentaro-A" << "/f" << "500" << false << "" << "";
        QTest::newRow("version") << QStringList{"--version"} << A::Version << "" << "" << "500" << false << "" << "";
        QTest::newRow("nothing asks for help") << QStringList{} << A::Help << "" << "" << "500" << false << "" << "";
    }

    void requests()
    {
        QFETCH(QStringList, args);
        QFETCH(ExtcapRequest::Action, action);
        QFETCH(QString, interface);
        QFETCH(QString, fifo);
        QFETCH(QString, bitRate);
        QFETCH(bool, listenOnly);
        QFETCH(QString, code);
        QFETCH(QString, mask);
        const ExtcapRequest request = parse(args);
        // Checked first and with the parser's own message, so that a request refused by mistake
        // shows why.
        QVERIFY2(request.action == action, request.error.c_str());
        QCOMPARE(QString::fromStdString(request.interface), interface);
        QCOMPARE(QString::fromStdString(request.fifo), fifo);
        QCOMPARE(request.listenOnly, listenOnly);
        QCOMPARE(QString::fromStdString(request.acceptanceCode), code);
        QCOMPARE(QString::fromStdString(request.acceptanceMask), mask);
        // The rate is checked in the setup rather than in the request, since that is where the
        // choice between bit rate, bus timing and default shows.
        if (action == ExtcapRequest::Action::Capture) {
            // What the channel is opened with.
            const ChannelSetup setup = channelSetupOf(request);
            // Drops the 8 characters of "zentaro-": "zentaro-A" opens the adapter with serial "A".
            QCOMPARE(setup.deviceSerial, interface.mid(8));
            QCOMPARE(setup.bitRate, bitRate);
            QCOMPARE(setup.acceptanceCode, code);
            QCOMPARE(setup.acceptanceMask, mask);
        }
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << QStringList{"--extcap-interfaces", "--frobnicate"}
                                        << "unknown option --frobnicate";
        // Actions exclude each other; neither the first nor the last one given wins.
        QTest::newRow("two actions") << QStringList{"--extcap-interfaces", "--capture"}
                                     << "give one of --extcap-interfaces, --extcap-dlts, --extcap-config and --capture";
        // The option is the last argument, so nothing follows that could be its value.
        QTest::newRow("value missing") << QStringList{"--capture", "--extcap-interface"}
                                       << "option --extcap-interface needs a value";
        // Listing the interfaces needs no interface, but asking for the options of one does.
        QTest::newRow("no interface") << QStringList{"--extcap-config"} << "no --extcap-interface given";
        QTest::newRow("not ours") << QStringList{"--extcap-dlts", "--extcap-interface", "sshdump"}
                                  << "no such interface sshdump";
        // The prefix is right, but no serial is left after it, so it names no adapter.
        QTest::newRow("prefix alone") << QStringList{"--extcap-dlts", "--extcap-interface", "zentaro-"}
                                      << "no such interface zentaro-";
        // The interface is valid here, so the missing pipe is what gets reported.
        QTest::newRow("capture without a pipe") << QStringList{"--capture", "--extcap-interface", "zentaro-A"}
                                                << "no --fifo given to capture into";
    }

    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const ExtcapRequest request = parse(args);
        // The texts are compared in full, so a change of wording in the parser has to be made in
        // these rows too.
        QCOMPARE(request.action, ExtcapRequest::Action::Error);
        QCOMPARE(QString::fromStdString(request.error), error);
    }

    void texts()
    {
        // Every line is a sentence of Wireshark's extcap grammar: a keyword, then {name=value} fields.
        const QRegularExpression sentence(R"(^(extcap|interface|dlt|arg|value)( ?\{[a-z]+=[^{}]*\})+$)");
        // Joins all three texts, with two adapters, so that every kind of line is matched. The
        // pattern is anchored at both ends and allows no braces within a value, so a stray brace
        // in a display name would fail.
        const std::string all = interfacesText("1.0b8", {"ZT4A7701", "ZT4A7702"}) + dltsText() + configText();
        // Skips the empty piece after the last newline, which would not match the pattern.
        for (const QString& line : QString::fromStdString(all).split('\n', Qt::SkipEmptyParts))
            QVERIFY2(sentence.match(line).hasMatch(), qPrintable(line));

        QCOMPARE(QString::fromStdString(interfacesText("1.0b8", {"ZT4A7701"})),
                 "extcap {version=1.0b8}{help=https://github.com/zentaro/zentaro}\n"
                 "interface {value=zentaro-ZT4A7701}{display=Zentaro USB-to-CAN adapter ZT4A7701}\n");
        // Without adapters the extcap line with the version still has to come, and nothing else.
        QCOMPARE(QString::fromStdString(interfacesText("1.0b8", {})).count('\n'), 1);
        // 227 is LINKTYPE_CAN_SOCKETCAN in the tcpdump.org list.
        QCOMPARE(QString::fromStdString(dltsText()), "dlt {number=227}{name=CAN_SOCKETCAN}{display=SocketCAN}\n");

        const QString config = QString::fromStdString(configText());
        QVERIFY(config.contains("arg {number=0}{call=--bitrate}"));
        // The argument numbers matter beyond their order: the value lines refer to them, so
        // {arg=0} ties the list of rates to --bitrate.
        QVERIFY(config.contains("arg {number=0}{call=--bitrate}{display=Bit rate (kbit/s)}{type=selector}"));
        QVERIFY(config.contains("arg {number=1}{call=--btr}{display=Bus timing BTR0:BTR1}{type=string}"));
        QVERIFY(config.contains("arg {number=2}{call=--listen-only}{display=Listen only}{type=boolflag}{default=false}"));
        QVERIFY(config.contains("arg {number=3}{call=--acceptance-code}"));
        QVERIFY(config.contains("arg {number=4}{call=--acceptance-mask}"));
        // The rates of the window's list, 500 kbit/s chosen.
        QStringList rates;
        // Cuts the rate out of each value line: from "value {arg=0}{value=500}{display=500}" the
        // first section leaves "500}{display=500}" and the second "500".
        for (const QString& line : config.split('\n'))
            if (line.startsWith("value {arg=0}"))
                rates << line.section("{value=", 1).section('}', 0, 0);
        // The order counts as well as the content, since the lists are compared item by item.
        QCOMPARE(rates, (QStringList{"5", "10", "20", "33.333", "47.619", "50", "83.333", "95.238", "100", "125", "250",
                                     "500", "800", "1000"}));
        // Exactly one rate may be preselected. The listen-only flag has {default=false}, so it
        // does not add to this count.
        QCOMPARE(config.count("{default=true}"), 1);
        // The preselected rate must be the one the parser falls back on, which requests_data()
        // expects to be 500 when no rate is given.
        QVERIFY(config.contains("value {arg=0}{value=500}{display=500}{default=true}"));
    }

    void interfaceNames()
    {
        QCOMPARE(QString::fromStdString(interfaceOf("ZT4A7701")), "zentaro-ZT4A7701");
        // The way back from interfaceOf(). With value_or, a missing serial becomes "-" and fails
        // the comparison instead of throwing.
        QCOMPARE(QString::fromStdString(serialOf("zentaro-ZT4A7701").value_or("-")), "ZT4A7701");
        // A name without the prefix, or with nothing after it, gives no serial; the refusals of
        // "sshdump" and "zentaro-" above follow the same rule.
        QVERIFY(!serialOf("can0"));
        QVERIFY(!serialOf("zentaro-"));
    }
};

QTEST_GUILESS_MAIN(TestExtcapProtocol)
#include "test_extcapprotocol.moc"
