// zentaro-cli record --mqtt: the recorded bus published to the broker as it comes,
// the broker's troubles said once each, and (only with --allow-remote-send) frames
// asked for on PREFIX/BENCH/tx sent through the channel's one sender.
#pragma once

#include "cli/clicommand.h"
#include "cli/mqttoptions.h"
#include "fleet/batchpublisher.h"
#include "fleet/batchsequence.h"
#include "fleet/mqttclient.h"

#include <memory>

class AdapterChannel;
class CapturePipeline;

class RecordPublishing final {
public:
    struct Options {
        MqttSetup mqtt;
        BenchStatus status;
        bool json = false;
        bool remoteSend = false;
        uint64_t queueFrames = 0;
    };
    // Remote frames waiting for the adapter's verdict, at most; more are refused and counted.
    static constexpr size_t MAX_REMOTE_PENDING = 1000;

    RecordPublishing(Options options, AdapterChannel& channel, CapturePipeline& capture, CliIo& io);
    ~RecordPublishing();

    bool start();
    // Each tick; false once the broker refused us for good.
    bool service(uint64_t nowMicros);
    // The recording ended: offline said, the queue handed over within a few seconds.
    void finish();
    [[nodiscard]] std::string statusText() const;
    // The broker refused us for good (user, password, certificate).
    [[nodiscard]] bool fatal() const;

private:
    void onTx(const MqttClient::Message& message);

    Options m_options;
    AdapterChannel& m_channel;
    CapturePipeline& m_capture;
    CliIo& m_io;
    MqttClient m_client;
    BatchPublisher m_publisher;
    std::shared_ptr<size_t> m_remotePending = std::make_shared<size_t>(0);
    BatchSequence m_txSequence;  // a batch the broker delivers twice is sent once
    uint64_t m_remoteRefused = 0;
    uint64_t m_remoteMalformed = 0;
    bool m_awaySaid = false;
    bool m_droppedSaid = false;
    bool m_remoteSaid = false;
    bool m_fatal = false;
};
