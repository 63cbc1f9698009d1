// A database written out and read back is the same database: every message, signal,
// multiplexing, value description, comment and float type.
#include "dbc/dbcreader.h"
#include "dbc/dbcwriter.h"

#include <QtTest>

// Checks the writer by way of the reader: a database goes through writeDbc, the text through
// readDbc, and the result is compared with the start. One test begins with a file, another with a
// database built in memory to hold awkward texts. A failure can therefore lie on either side. The
// last test covers dbcName alone, which turns arbitrary text into a name the format accepts.
class TestDbcWriter final : public QObject {
    Q_OBJECT

private slots:
    void roundTrips_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("every feature") << QStringLiteral(DBC_DATA "/features.dbc");
    }

    void roundTrips()
    {
        QFETCH(QString, file);
        const DbcReadResult first = readDbcFile(file.toStdString());
        QVERIFY2(first.database, first.error.message.c_str());
        const std::string text = writeDbc(*first.database);
        const DbcReadResult again = readDbc(text);
        // An error here concerns the generated text, not the file, so its line number refers to
        // the writer's output.
        QVERIFY2(again.database, (again.error.message + " at line " + std::to_string(again.error.line)).c_str());
        const DbcDatabase& a = *first.database;
        const DbcDatabase& b = *again.database;
        QCOMPARE(b.comment, a.comment);
        // Counts are compared before the loops index both sides. QCOMPARE leaves the slot on a
        // mismatch, so b is never read past its end; pairing by index also makes a changed order
        // fail.
        QCOMPARE(b.messages.size(), a.messages.size());
        for (size_t m = 0; m < a.messages.size(); ++m) {
            const DbcMessage& x = a.messages[m];
            const DbcMessage& y = b.messages[m];
            QCOMPARE(y.id, x.id);
            QCOMPARE(y.extended, x.extended);
            QCOMPARE(y.name, x.name);
            QCOMPARE(y.size, x.size);
            QCOMPARE(y.comment, x.comment);
            QCOMPARE(y.multiplexor, x.multiplexor);
            QCOMPARE(y.signalList.size(), x.signalList.size());
            for (size_t s = 0; s < x.signalList.size(); ++s) {
                const DbcSignal& p = x.signalList[s];
                const DbcSignal& q = y.signalList[s];
                QCOMPARE(q.name, p.name);
                QCOMPARE(q.startBit, p.startBit);
                QCOMPARE(q.length, p.length);
                QCOMPARE(q.order, p.order);
                QCOMPARE(q.isSigned, p.isSigned);
                QCOMPARE(q.type, p.type);
                // Doubles compare with a small relative tolerance here and in the next three
                // lines.
                QCOMPARE(q.factor, p.factor);
                QCOMPARE(q.offset, p.offset);
                QCOMPARE(q.minimum, p.minimum);
                QCOMPARE(q.maximum, p.maximum);
                QCOMPARE(q.unit, p.unit);
                QCOMPARE(q.comment, p.comment);
                QCOMPARE(q.mux, p.mux);
                QCOMPARE(q.muxValue, p.muxValue);
                QCOMPARE(q.values.size(), p.values.size());
                for (size_t v = 0; v < p.values.size(); ++v) {
                    QCOMPARE(q.values[v].value, p.values[v].value);
                    QCOMPARE(q.values[v].text, p.values[v].text);
                }
            }
        }
    }

    void textsKeepQuotesAndBackslashes()
    {
        DbcDatabase db;
        // The text ends in a backslash. Written unescaped, it would stand right before the closing
        // quote and turn that into part of the text.
        db.comment = "say \"hi\" from C:\\";
        DbcMessage m;
        m.id = 0x10;
        m.name = "M";
        m.size = 2;
        // A backslash directly followed by a quote: both need escaping, or reading back would
        // merge them into one quote.
        m.comment = "a \\\" b";
        DbcSignal s;
        s.name = "S";
        s.length = 8;
        s.unit = "\"";
        s.comment = "two\nlines";
        // Listed in ascending order because the reader sorts descriptions by value; otherwise the
        // comparison by index below would not line up.
        s.values = {{0, "off \"0\""}, {1, "\\on"}};
        // push_back stores copies, so s and m remain as the reference for the comparisons below.
        m.signalList.push_back(s);
        db.messages.push_back(m);
        const std::string text = writeDbc(db);
        const DbcReadResult read = readDbc(text);
        QVERIFY2(read.database, (read.error.message + " in\n" + text).c_str());
        QCOMPARE(read.database->comment, db.comment);
        const DbcMessage& back = read.database->messages.at(0);
        QCOMPARE(back.comment, m.comment);
        QCOMPARE(back.signalList.at(0).unit, s.unit);
        QCOMPARE(back.signalList.at(0).comment, s.comment);
        QCOMPARE(back.signalList.at(0).values.at(0).text, s.values[0].text);
        QCOMPARE(back.signalList.at(0).values.at(1).text, s.values[1].text);
    }

    // Characters other than ASCII letters, digits and underscores are replaced one for one. A
    // leading digit is kept behind an added underscore, and empty text becomes a lone underscore,
    // since a name can't be empty.
    void namesOnlyWhatDbcAllows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Speed_1" << "Speed_1";
        QTest::newRow("spaces and punctuation") << "a b-c.d" << "a_b_c_d";
        QTest::newRow("leading digit") << "1st" << "_1st";
        QTest::newRow("empty") << "" << "_";
        // Replacement works on UTF-8 bytes: the umlaut takes two, so two underscores come out.
        QTest::newRow("not ASCII") << "Öl" << "__l";
    }

    void namesOnlyWhatDbcAllows()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(dbcName(text.toStdString())), name);
    }
};

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestDbcWriter)
#include "test_dbcwriter.moc"
