/*
 * Runs one worker thread that gathers frames from two places, the send() queue and the registered
 * sources, and writes them to the link as one batch of lines. Each frame is registered with the
 * matcher just before its bytes go out, so the answers fed to onAnswer() and expire() find it
 * there and deliver() can pass the verdict on. Three mutexes divide the state: m_writeMutex keeps
 * the order of writes, m_mutex guards queue, matcher and flags, and m_sourcesMutex guards the
 * sources. Where the first two are needed together, m_writeMutex is taken first.
 */
#include "sending/sender.h"

#include "protocol/transmitline.h"

#include <algorithm>
#include <chrono>

Sender::Sender(WriteFn write) : m_write(std::move(write))
{
    m_thread = std::thread([this] { run(); });
}

Sender::~Sender()
{
    {
        // The flag changes under the mutex so the thread cannot test it, miss the change and then
        // sleep through the notification. A batch already taken is finished first; sends still
        // queued are dropped.
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wakeup.notify_all();
    m_thread.join();
}

int64_t Sender::nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void Sender::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_wakeup.notify_all();
}

void Sender::close()
{
    {
        // Waits for a write in progress, so the link can be closed after this returns.
        std::lock_guard write(m_writeMutex);
        std::lock_guard lock(m_mutex);
        m_open = false;
        m_queue.clear();
        m_matcher.clear();
    }
    // Sources are halted after the other two locks are released, but under m_sourcesMutex: a
    // source's halt() must not add or remove sources, or it would deadlock.
    std::lock_guard sources(m_sourcesMutex);
    for (const Registered& registered : m_sources)
        registered.source->halt();
}

bool Sender::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

uint64_t Sender::send(const CanFrame& frame, SendListener* listener, uint64_t tag)
{
    uint64_t ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open)
            return 0;
        // Tickets start at 1, which leaves 0 free to mean "not sent" here and "not numbered yet"
        // in run().
        ticket = m_nextTicket++;
        m_queue.push_back(SendOutcome{ticket, tag, listener, frame, SendVerdict::TimedOut});
    }
    m_wakeup.notify_one();
    return ticket;
}

bool Sender::writeCommand(std::string_view bytes)
{
    std::lock_guard write(m_writeMutex);
    {
        // The command is registered before its bytes leave, so a quick answer cannot reach the
        // matcher ahead of it. The write mutex is held across both steps to keep the two orders
        // equal.
        std::lock_guard lock(m_mutex);
        if (m_open)
            m_matcher.sentCommand(nowUs());
    }
    return m_write(bytes);
}

void Sender::addSource(SendSource* source, SendListener* listener)
{
    {
        std::lock_guard lock(m_sourcesMutex);
        m_sources.push_back({source, listener});
    }
    wake();
}

void Sender::removeSource(SendSource* source)
{
    // Waits while the thread is asking the sources; once this returns, the thread no longer calls
    // the removed one.
    std::lock_guard lock(m_sourcesMutex);
    std::erase_if(m_sources, [source](const Registered& registered) { return registered.source == source; });
}

void Sender::wake()
{
    {
        std::lock_guard lock(m_mutex);
        // A notification alone is lost when the thread is not sleeping. The flag stays set until
        // the next round of run(), which clears it before asking the sources.
        m_woken = true;
    }
    m_wakeup.notify_one();
}

void Sender::forget(const SendListener* listener)
{
    std::lock_guard lock(m_mutex);
    m_matcher.forget(listener);
    // Queued frames are still written; only the pointer to their listener is cleared.
    for (SendOutcome& queued : m_queue)
        if (queued.listener == listener)
            queued.listener = nullptr;
}

void Sender::onAnswer(bool accepted, int64_t arrivedUs)
{
    std::optional<SendOutcome> outcome;
    bool wakeThread = true;
    {
        std::lock_guard lock(m_mutex);
        outcome = m_matcher.answer(accepted, arrivedUs);
        if (!m_wantAnswers)
            wakeThread = false;
        // Without a paced source the thread has nothing to do on an answer, so it is left asleep.
        m_woken = m_woken || m_wantAnswers;
    }
    if (wakeThread)
        m_wakeup.notify_one();
    // Delivered with m_mutex released, so a listener may call send() from its onVerdict() without
    // deadlocking.
    if (outcome)
        deliver(*outcome);
}

void Sender::onReply()
{
    std::lock_guard lock(m_mutex);
    m_matcher.reply();
}

void Sender::expire(int64_t readStartUs)
{
    std::vector<SendOutcome> expired;
    {
        std::lock_guard lock(m_mutex);
        m_matcher.expire(readStartUs, expired);
        if (!expired.empty() && m_wantAnswers)
            m_woken = true;
    }
    if (expired.empty())
        return;
    m_wakeup.notify_one();
    for (const SendOutcome& outcome : expired)
        deliver(outcome);
}

void Sender::deliver(const SendOutcome& outcome)
{
    if (m_sink)
        m_sink(outcome);
    if (outcome.listener)
        outcome.listener->onVerdict(outcome);
}

size_t Sender::inFlight() const
{
    std::lock_guard lock(m_mutex);
    return m_matcher.inFlight();
}

bool Sender::busy() const
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty() || m_matcher.inFlight() > 0)
            return true;
    }
    std::lock_guard sources(m_sourcesMutex);
    return std::any_of(m_sources.begin(), m_sources.end(),
                       [](const Registered& registered) { return registered.source->nextDue().has_value(); });
}

uint64_t Sender::framesWritten() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

void Sender::run()
{
    std::vector<SendOutcome> batch;
    std::vector<DueFrame> due;
    std::string bytes;
    for (;;) {
        std::optional<int64_t> next;
        size_t inFlight = 0;
        size_t inFlightSeen = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wakeup.wait(lock, [this] { return m_quit || m_open; });
            if (m_quit)
                return;
            // The batch is empty at this point in each round, so the swap empties the queue and
            // hands back a buffer whose capacity is reused.
            batch.swap(m_queue);
            m_woken = false;
            inFlightSeen = m_matcher.inFlight();
            // Sources must count the queued frames too: with 3 in flight and 2 queued they are
            // told 5. The bare 3 is kept to notice answers arriving meanwhile.
            inFlight = inFlightSeen + batch.size();
        }
        bool paced = false;
        {
            std::lock_guard sources(m_sourcesMutex);
            const int64_t now = nowUs();
            for (const Registered& registered : m_sources) {
                due.clear();
                registered.source->takeDue(now, inFlight, due);
                // Each source also sees what earlier ones just added: after 4 new frames, that 5
                // becomes 9 for the next source.
                inFlight += due.size();
                for (const DueFrame& frame : due)
                    batch.push_back(SendOutcome{0, frame.tag, registered.listener, frame.frame, SendVerdict::TimedOut});
                const auto sourceNext = registered.source->nextDue();
                if (sourceNext && (!next || *sourceNext < *next))
                    next = sourceNext;
                paced = paced || registered.source->pacedByAnswers();
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_wantAnswers = paced;
            // Answers that came while the sources were asked would otherwise wake nobody.
            if (paced && m_matcher.inFlight() < inFlightSeen)
                m_woken = true;
        }
        if (!batch.empty()) {
            bytes.clear();
            for (const SendOutcome& outcome : batch)
                bytes += transmitLine(outcome.frame);
            std::lock_guard write(m_writeMutex);
            {
                std::lock_guard lock(m_mutex);
                // close() may have come between taking the batch and getting the write lock; its
                // frames are then dropped without verdicts.
                if (!m_open) {
                    batch.clear();
                    continue;
                }
                const int64_t at = nowUs();
                for (SendOutcome& outcome : batch) {
                    // Source frames get their ticket only now, so a send() queued meanwhile can
                    // hold a lower ticket and still be written later.
                    if (outcome.ticket == 0)
                        outcome.ticket = m_nextTicket++;
                    m_matcher.sent(outcome, at);
                }
                m_written += batch.size();
            }
            // A failed write gets no answer: its sends time out like any unanswered one.
            m_write(bytes);
            batch.clear();
            continue;  // more may have fallen due meanwhile
        }
        std::unique_lock lock(m_mutex);
        const auto ready = [this] { return m_quit || m_woken || !m_queue.empty() || !m_open; };
        if (next) {
            // The due time counts from the same steady clock as nowUs(), so it converts straight
            // back; one already past ends the wait at once.
            const auto at = std::chrono::steady_clock::time_point(std::chrono::microseconds(*next));
            m_wakeup.wait_until(lock, at, ready);
        } else {
            m_wakeup.wait(lock, ready);
        }
    }
}
