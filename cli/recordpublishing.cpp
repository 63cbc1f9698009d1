/*
 * Connects the capture to the broker: a BatchPublisher subscribed to the pipeline takes the
 * frames, and an MqttClient carries them. The order is start(), then service() each tick, then
 * finish() once. service() turns the client's events into messages on the error stream, with flags
 * that keep them from repeating every tick. In the other direction onTx() takes batches from the
 * tx topic and passes their frames to the channel, with a limit on those still unanswered.
 */
#include "cli/recordpublishing.h"

#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "cli/progressline.h"
#include "fleet/jsonbatch.h"

#include <chrono>

namespace {

// A will is published by the broker itself when the connection ends without a goodbye, so even a
// killed process is shown as offline. It is handed over at connecting and must be complete by
// then.
MqttClient::Will offlineWill(const RecordPublishing::Options& options)
{
    BenchStatus offline = options.status;
    offline.online = false;
    offline.format = options.json ? "json" : "binary";
    return {options.mqtt.topics.status, benchStatusJson(offline)};
}

BatchPublisher::Options publisherOptions(const RecordPublishing::Options& options)
{
    BatchPublisher::Options out;
    out.topics = options.mqtt.topics;
    out.json = options.json;
    out.queueFrames = options.queueFrames;
    out.status = options.status;
    out.status.remoteSend = options.remoteSend;
    return out;
}

} // namespace

// The members are built in the order the class declares them: the client and the publisher read
// m_options, not the moved-from parameter, so m_options has to stay declared before both.
RecordPublishing::RecordPublishing(Options options, AdapterChannel& channel, CapturePipeline& capture, CliIo& io)
    : m_options(std::move(options))
    , m_channel(channel)
    , m_capture(capture)
    , m_io(io)
    , m_client(m_options.mqtt.broker, offlineWill(m_options))
    , m_publisher(m_client, publisherOptions(m_options))
{
    m_capture.subscribe(&m_publisher);
}

RecordPublishing::~RecordPublishing()
{
    // The pipeline holds a pointer to the publisher and outlives it, so the pointer is taken back
    // first.
    m_capture.unsubscribe(&m_publisher);
    m_client.stop();
}

bool RecordPublishing::start()
{
    std::string error;
    if (!m_client.start(error)) {
        failure(m_io, error, EXIT_BROKER);
        return false;
    }
    // Without remoteSend the topic is not even subscribed to, so no frame from the broker reaches
    // the channel.
    if (m_options.remoteSend) {
        m_client.subscribe(m_options.mqtt.topics.tx);
        m_publisher.setMessageHandler([this](const MqttClient::Message& message) { onTx(message); });
    }
    return true;
}

bool RecordPublishing::service(uint64_t nowMicros)
{
    m_publisher.service(nowMicros);
    const MqttClient::Events& events = m_publisher.lastEvents();
    if (events.fatal) {
        m_fatal = true;
        return false;
    }
    // Said once an outage.
    if (!events.error.empty() && !events.connected && !m_awaySaid) {
        std::fprintf(m_io.err, "%s: %s; frames are queued meanwhile and the broker is tried again\n", CLI_NAME,
                     events.error.c_str());
        m_awaySaid = true;
    } else if (events.connected) {
        // Connected again, so the next outage gets its own message.
        m_awaySaid = false;
    }
    const PublishQueue& queue = m_publisher.queue();
    if (queue.droppedFrames() > 0 && !m_droppedSaid) {
        std::fprintf(m_io.err,
                     "%s: the queue for the broker is full (%s frames): frames that do not fit are dropped and "
                     "counted (droppedFrames in the status topic)\n",
                     CLI_NAME, groupedNumber(queue.maxFrames()).c_str());
        m_droppedSaid = true;
    }
    return true;
}

void RecordPublishing::finish()
{
    // Waits five seconds at most; after a refusal for good there is no point in trying.
    if (!m_fatal)
        m_publisher.finish(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    const MqttClient::Events& events = m_publisher.lastEvents();
    // The second test catches a refusal that came only during finish() above. fatal() asks both
    // for the same reason, as m_fatal is not set here.
    if (m_fatal || events.fatal) {
        failure(m_io, events.error, EXIT_BROKER);
        return;
    }
    const PublishQueue& queue = m_publisher.queue();
    if (queue.droppedFrames() > 0)
        std::fprintf(m_io.err, "%s: %s frames did not fit the queue for the broker and were not published\n",
                     CLI_NAME, groupedNumber(queue.droppedFrames()).c_str());
    if (queue.queuedFrames() > 0)
        std::fprintf(m_io.err, "%s: %s frames were still waiting for the broker when the recording ended\n", CLI_NAME,
                     groupedNumber(queue.queuedFrames()).c_str());
    // The two counts differ in unit: refused ones are frames, malformed ones whole messages.
    if (m_remoteRefused + m_remoteMalformed > 0)
        std::fprintf(m_io.err, "%s: remote sending: %s frames refused (too many waiting), %s malformed messages\n",
                     CLI_NAME, groupedNumber(m_remoteRefused).c_str(), groupedNumber(m_remoteMalformed).c_str());
}

bool RecordPublishing::fatal() const
{
    return m_fatal || m_publisher.lastEvents().fatal;
}

std::string RecordPublishing::statusText() const
{
    const PublishQueue& queue = m_publisher.queue();
    return std::string(m_client.connected() ? "broker" : "broker away") + " " +
           groupedNumber(queue.queuedFrames()) + " queued, " + groupedNumber(queue.droppedFrames()) + " dropped";
}

void RecordPublishing::onTx(const MqttClient::Message& message)
{
    const DecodedBatch batch = decodeAnyBatch(message.payload);
    if (batch.error != BatchError::None) {
        ++m_remoteMalformed;
        return;
    }
    // A batch that the sequence has already seen is dropped without a count, as its frames were
    // dealt with the first time.
    if (!m_txSequence.accept(batch.header))
        return;
    for (const FrameRow& row : batch.rows) {
        // With none pending and no verdict arriving meanwhile, a batch of 1,200 frames passes
        // 1,000 on and has 200 refused, with one message for all of them.
        if (*m_remotePending >= MAX_REMOTE_PENDING) {
            ++m_remoteRefused;
            if (!m_remoteSaid)
                std::fprintf(m_io.err, "%s: remote frames come faster than the adapter sends them: the rest are "
                                       "refused and counted\n", CLI_NAME);
            m_remoteSaid = true;
            continue;
        }
        CanFrame frame;
        frame.id = row.id;
        frame.flags = row.flags;
        frame.dlc = row.dlc;
        std::copy(row.data, row.data + MAX_DLC, frame.data);
        // Counted before serve(), so a verdict given within the call finds its frame in the count.
        // The callback holds its own share of the counter, which therefore stays valid even if
        // this object is gone by then.
        ++*m_remotePending;
        // The sender answers every frame, also when the channel closes first.
        m_channel.serve(frame, [pending = m_remotePending](SendVerdict) { --*pending; });
    }
}
