/*
 * Feeds rows to a CapturePipeline by hand and checks what its subscribers are given. Rows go in
 * through add() with a flag that says whether they are listed; flush() hands the collected batch
 * to the consumers, which keep the ids for comparison afterwards. One test covers double
 * subscription, batch sizes, discarding and clearing; the other has a consumer that adds rows from
 * inside its own callback.
 */
#include "capture/capturepipeline.h"

#include <QtTest>

#include <vector>

namespace {

FrameRow row(uint32_t id)
{
    CanFrame frame{};
    frame.id = id;
    return makeFrameRow(frame, Direction::Incoming, false, false, 1);
}

struct Recorder final : CaptureConsumer {
    std::vector<uint32_t> bus;
    std::vector<uint32_t> listed;
    std::vector<size_t> batches;
    int cleared = 0;
    void onBusFrames(std::span<const FrameRow> frames) override
    {
        batches.push_back(frames.size());
        for (const FrameRow& f : frames)
            bus.push_back(f.id);
    }
    void onListedFrames(std::span<const FrameRow> frames) override
    {
        for (const FrameRow& f : frames)
            listed.push_back(f.id);
    }
    void onCleared() override { ++cleared; }
};

}  // namespace

class TestCapturePipeline : public QObject {
    Q_OBJECT

private slots:
    void batchesReachEveryConsumerOnce()
    {
        CapturePipeline pipeline;
        Recorder a, b;
        pipeline.subscribe(&a);
        pipeline.subscribe(&b);
        pipeline.subscribe(&a);  // twice is once
        QVERIFY(!pipeline.flush());
        pipeline.add(row(1), true);
        pipeline.add(row(2), false);
        pipeline.add(row(3), true);
        QVERIFY(pipeline.flush());
        pipeline.add(row(4), false);
        QVERIFY(!pipeline.flush());  // nothing listed in this batch
        // Rows 1 to 3 left in one batch and row 4 in the next, hence sizes 3 and 1. Row 4 is in
        // bus although its flush returned false, and a second delivery to a would show up as
        // repeated ids.
        for (const Recorder* r : {&a, &b}) {
            QCOMPARE(r->bus, (std::vector<uint32_t>{1, 2, 3, 4}));
            QCOMPARE(r->listed, (std::vector<uint32_t>{1, 3}));
            QCOMPARE(r->batches, (std::vector<size_t>{3, 1}));
        }
        pipeline.unsubscribe(&b);
        pipeline.add(row(5), true);
        pipeline.discardPending();
        QVERIFY(!pipeline.flush());
        pipeline.clear();
        QCOMPARE(a.cleared, 1);
        QCOMPARE(b.cleared, 0);
    }

    void framesAddedDuringAFlushWaitForTheNext()
    {
        CapturePipeline pipeline;
        struct Echo final : CaptureConsumer {
            CapturePipeline* pipeline = nullptr;
            std::vector<uint32_t> seen;
            void onBusFrames(std::span<const FrameRow> frames) override
            {
                for (const FrameRow& f : frames) {
                    seen.push_back(f.id);
                    // The limit ends the echo: 1 and 2 add 11 and 12, which add nothing further
                    // when the second flush delivers them.
                    if (f.id < 3)
                        pipeline->add(row(f.id + 10), false);
                }
            }
        } echo;
        echo.pipeline = &pipeline;
        pipeline.subscribe(&echo);
        pipeline.add(row(1), false);
        pipeline.add(row(2), false);
        pipeline.flush();
        QCOMPARE(echo.seen, (std::vector<uint32_t>{1, 2}));
        pipeline.flush();
        QCOMPARE(echo.seen, (std::vector<uint32_t>{1, 2, 11, 12}));
    }
};

QTEST_APPLESS_MAIN(TestCapturePipeline)
#include "test_capturepipeline.moc"
