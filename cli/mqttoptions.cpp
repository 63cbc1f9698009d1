/*
 * Appends the broker options to a command's own and turns the parsed ones into one MqttSetup.
 * readMqttSetup starts from the broker URL, checks the topic parts, then lays user, password and
 * certificate files over what the URL gave. The caller's setup is filled by the last step alone,
 * so an error leaves it as it was.
 */
#include "cli/mqttoptions.h"

#include "files/regularfile.h"

#include <array>
#include <cstdlib>

namespace {

const std::array<OptionSpec, 8> MQTT{{
    {"mqtt", 0, "URL", "the MQTT broker: mqtt://[USER@]HOST[:PORT] (1883) or\n"
                       "mqtts://[USER@]HOST[:PORT] (TLS, 8883)"},
    {"bench", 0, "NAME", "the bench's name in the topics PREFIX/NAME/status, /frames, /tx"},
    {"prefix", 0, "PREFIX", "the topics' prefix (default zentaro)"},
    {"user", 0, "NAME", "log in to the broker as NAME; the password comes from\n"
                        "--password-file or the environment variable ZENTARO_MQTT_PASSWORD"},
    {"password-file", 0, "FILE", "the broker password: the first line of FILE"},
    {"ca-file", 0, "FILE", "with mqtts://, the certificate authority the broker's\n"
                           "certificate must be signed by (default: the system's)"},
    {"cert-file", 0, "FILE", "with mqtts://, our client certificate (PEM)"},
    {"key-file", 0, "FILE", "with mqtts://, the key of the client certificate (PEM)"},
}};

} // namespace

std::vector<OptionSpec> withMqttOptions(std::span<const OptionSpec> own)
{
    std::vector<OptionSpec> all(own.begin(), own.end());
    all.insert(all.end(), MQTT.begin(), MQTT.end());
    return all;
}

int readMqttSetup(const ParsedArgs& args, CliIo& io, const char* command, std::optional<MqttSetup>& setup)
{
    const auto url = args.value("mqtt");
    if (!url) {
        // Without a broker the other options would have no effect, so they are refused. The loop
        // runs over the table itself, so a new entry is covered too.
        for (const OptionSpec& spec : MQTT)
            if (args.has(spec.name))
                return usageError(io, "--" + std::string(spec.name) + " needs --mqtt", command);
        return EXIT_DONE;
    }
    std::string error;
    auto broker = parseBrokerUrl(*url, error);
    if (!broker)
        return usageError(io, "--mqtt: " + error, command);
    const auto bench = args.value("bench");
    if (!bench)
        return usageError(io, "--mqtt needs --bench NAME", command);
    if (!validTopicPart(*bench, false))
        return usageError(io, "--bench: '" + *bench + "' is no bench name (no '/', '+' or '#')", command);
    const std::string prefix = args.value("prefix").value_or(DEFAULT_TOPIC_PREFIX);
    // A prefix may have inner levels, as in plant/hall; the bench has to be a single level. '+'
    // and '#' are MQTT's wildcards in subscriptions.
    if (!validTopicPart(prefix, true))
        return usageError(io, "--prefix: '" + prefix + "' is no topic prefix (no '+', '#' or outer '/')", command);
    if (const auto user = args.value("user"))
        broker->user = *user;
    // The file wins: with --password-file the environment variable is not looked at.
    if (const auto file = args.value("password-file")) {
        const FileContents contents = readRegularFile(*file, 4096);
        if (!contents.ok())
            return failure(io, *file + " " + contents.error, EXIT_FILE);
        // A file holding "abc", a line end and a note gives "abc"; without a line end
        // find_first_of returns npos and substr takes everything.
        broker->password = contents.bytes.substr(0, contents.bytes.find_first_of("\r\n"));
    } else if (const char* password = std::getenv(PASSWORD_VARIABLE)) {
        broker->password = password;
    }
    if (!broker->password.empty() && broker->user.empty())
        return usageError(io, "a password needs a user: --user NAME or mqtt://NAME@HOST", command);
    // The files are opened just to report a bad path now, before any connection; the broker
    // options carry the paths, not the contents.
    for (const char* option : {"ca-file", "cert-file", "key-file"}) {
        if (const auto file = args.value(option)) {
            if (!broker->tls)
                return usageError(io, "--" + std::string(option) + " needs an mqtts:// broker", command);
            std::string problem;
            if (!openRegularFile(*file, problem).isOpen())
                return failure(io, *file + " " + problem, EXIT_FILE);
        }
    }
    broker->caFile = args.value("ca-file").value_or("");
    broker->certFile = args.value("cert-file").value_or("");
    broker->keyFile = args.value("key-file").value_or("");
    // True when exactly one of the two is given; both or neither pass.
    if (broker->certFile.empty() != broker->keyFile.empty())
        return usageError(io, "--cert-file and --key-file go together", command);
    setup = MqttSetup{std::move(*broker), *bench, benchTopics(prefix, *bench)};
    return EXIT_DONE;
}
