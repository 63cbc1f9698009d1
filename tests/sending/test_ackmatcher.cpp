// Answers matched to sends in the order written, with bells, timeouts and
// command answers among them.
#include "sending/ackmatcher.h"

#include <QTest>

namespace {

// A script of events, one letter each, on a clock that only moves when told:
//   s  a frame is sent (tickets 1, 2, ... in order)      c  a command line is written
//   a  an empty line arrives     b  a bell arrives        r  a reply line arrives
//   +N the clock moves N ms, then a read finds nothing more: expired sends time out
// The result lists the verdicts in the order they were given: "1A 2R 3T".
QString play(const QString& script)
{
    AckMatcher matcher;
    int64_t nowUs = 0;
    uint64_t ticket = 0;
    QStringList verdicts;
    const auto record = [&](const SendOutcome& outcome) {
        const char letter = outcome.verdict == SendVerdict::Accepted ? 'A'
                            : outcome.verdict == SendVerdict::Refused ? 'R'
                                                                      : 'T';
        verdicts << QString("%1%2").arg(outcome.ticket).arg(letter);
    };
    for (const QString& event : script.split(' ', Qt::SkipEmptyParts)) {
        if (event == "s") {
            SendOutcome pending;
            pending.ticket = ++ticket;
            matcher.sent(pending, nowUs);
        } else if (event == "c") {
            matcher.sentCommand(nowUs);
        } else if (event == "a" || event == "b") {
            if (const auto outcome = matcher.answer(event == "a", nowUs))
                record(*outcome);
        } else if (event == "r") {
            matcher.reply();
        } else if (event.startsWith('+')) {
            nowUs += int64_t(event.mid(1).toInt()) * 1000;
            std::vector<SendOutcome> expired;
            matcher.expire(nowUs, expired);
            for (const SendOutcome& outcome : expired)
                record(outcome);
        }
    }
    return verdicts.join(' ');
}

}  // namespace

class TestAckMatcher : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("verdicts");
        QTest::newRow("one accepted") << "s a" << "1A";
        QTest::newRow("several in flight, answered in order") << "s s s a a a" << "1A 2A 3A";
        QTest::newRow("bell in the middle") << "s s s a b a" << "1A 2R 3A";
        QTest::newRow("answers interleaved with sends") << "s a s s b s a a" << "1A 2R 3A 4A";
        QTest::newRow("timeout in the middle, later sends unharmed")
            << "s s a +499 +1 s a" << "1A 2T 3A";
        QTest::newRow("timeout only after the full reply time") << "s +499" << "";
        QTest::newRow("a send ages from its own write") << "s +300 s +200 +299 a" << "1T 2A";
        QTest::newRow("all in flight time out together") << "s s s +500" << "1T 2T 3T";
        QTest::newRow("late answer after a timeout is not given to anyone") << "s +500 a" << "1T";
        QTest::newRow("stray answer with nothing waiting") << "a b s a" << "1A";
        QTest::newRow("a command's empty answer takes its turn") << "s c s a a a" << "1A 2A";
        QTest::newRow("a command's bell is not a frame's refusal") << "s c s a b a" << "1A 2A";
        QTest::newRow("a reply line answers a command in front") << "c s r a" << "1A";
        QTest::newRow("a reply line never answers a frame") << "s r a" << "1A";
        QTest::newRow("an unanswered command expires silently") << "c s +500" << "1T";
    }

    void verdicts()
    {
        QFETCH(QString, script);
        QFETCH(QString, verdicts);
        QCOMPARE(play(script), verdicts);
    }

    // A verdict says when its line was written and when its answer arrived, so the
    // round trip is measured from the bytes, not from when a read got to them.
    void verdictsCarryTheirTimes()
    {
        AckMatcher matcher;
        SendOutcome pending;
        pending.ticket = 1;
        matcher.sent(pending, 1'000);
        pending.ticket = 2;
        matcher.sent(pending, 1'500);
        const auto first = matcher.answer(true, 2'250);
        QVERIFY(first);
        QCOMPARE(first->sentAtUs, int64_t(1'000));
        QCOMPARE(first->answeredAtUs, int64_t(2'250));
        std::vector<SendOutcome> expired;
        matcher.expire(1'500 + AckMatcher::REPLY_TIMEOUT_US, expired);
        QCOMPARE(expired.size(), size_t(1));
        QCOMPARE(expired[0].sentAtUs, int64_t(1'500));
        QCOMPARE(expired[0].answeredAtUs, int64_t(0));
    }
};

QTEST_GUILESS_MAIN(TestAckMatcher)
#include "test_ackmatcher.moc"
