// The one way frames reach the adapter. Owns the write side of the link: a thread of
// its own writes the frames handed to send() and those its sources make due, without
// waiting for the window; the adapter's answers, read by whoever reads the link (the
// window's receive path), are matched to the sends in order through onAnswer() and
// expire(), and each verdict goes to the sink and then the send's listener on that thread.
#pragma once

#include "sending/ackmatcher.h"
#include "sending/sendsource.h"
#include "sending/sendverdict.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class Sender final {
public:
    // Writes bytes to the adapter; false when the link refused them. Called from the
    // sender's thread and, for commands, from the caller of writeCommand, never both at once.
    using WriteFn = std::function<bool(std::string_view bytes)>;
    // Sees every verdict first (the window lists and counts accepted frames).
    using OutcomeSink = std::function<void(const SendOutcome& outcome)>;

    explicit Sender(WriteFn write);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void setSink(OutcomeSink sink) { m_sink = std::move(sink); }

    // The link is open: the thread starts writing. close() stops it, halts every
    // source and drops the sends still waiting, without verdicts.
    void open();
    void close();
    [[nodiscard]] bool isOpen() const;

    // Any thread, never blocks on the link: queues a frame for the sender's thread and
    // returns its ticket; the verdict reaches `listener` later (0 while closed: not sent).
    uint64_t send(const CanFrame& frame, SendListener* listener = nullptr, uint64_t tag = 0);
    // Writes a command line at once, never in the middle of a frame's line.
    bool writeCommand(std::string_view bytes);

    // Sources are kept until removed; they must outlive their registration.
    void addSource(SendSource* source, SendListener* listener);
    void removeSource(SendSource* source);
    // A source's schedule changed: look at it again now.
    void wake();
    // A listener going away: its sends still waiting lose their listener.
    void forget(const SendListener* listener);

    // The reading side: an empty line or a bell arrived (at arrivedUs, this clock); a
    // reply line arrived.
    void onAnswer(bool accepted, int64_t arrivedUs);
    void onReply();
    // Every line of a read that started at readStartUs was fed: give up sends older
    // than the reply timeout.
    void expire(int64_t readStartUs);

    [[nodiscard]] size_t inFlight() const;
    // Frames waiting, in flight or due from a running source.
    [[nodiscard]] bool busy() const;
    [[nodiscard]] uint64_t framesWritten() const;

    // The clock every time here is taken from: monotonic, in microseconds.
    [[nodiscard]] static int64_t nowUs();

private:
    struct Registered {
        SendSource* source;
        SendListener* listener;
    };

    void run();
    void deliver(const SendOutcome& outcome);

    WriteFn m_write;
    OutcomeSink m_sink;

    mutable std::mutex m_mutex;  // queue, matcher, sources list, flags
    std::condition_variable m_wakeup;
    std::vector<SendOutcome> m_queue;
    AckMatcher m_matcher;
    std::vector<Registered> m_sources;
    uint64_t m_nextTicket = 1;
    uint64_t m_written = 0;
    bool m_open = false;
    bool m_quit = false;
    bool m_woken = false;
    bool m_wantAnswers = false;  // a source waits for answers to go on

    // Taken before m_mutex: one writer at a time, each write registered in the order written.
    std::mutex m_writeMutex;
    mutable std::mutex m_sourcesMutex;  // the sources list; held while the thread asks them
    std::thread m_thread;
};
