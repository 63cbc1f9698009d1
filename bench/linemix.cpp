/*
 * Makes repeatable adapter traffic: identifierPool draws distinct identifiers from a fixed seed,
 * and adapterLines picks from that pool to write frame lines, with replies among them if asked.
 * All randomness comes from SplitMix, so the same count and mix give the same bytes.
 */
#include "bench/linemix.h"

#include "protocol/charwriter.h"
#include "protocol/canframe.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace {

class SplitMix final {
public:
    explicit SplitMix(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t x = (m_state += 0x9E3779B97F4A7C15ull);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }

private:
    uint64_t m_state;
};

constexpr uint64_t POOL_SEED = 0x2E17A40;

const char* const REPLIES[] = {"F00", "V1013", "N7701", "E1F", "A05", "G3C"};

} // namespace

std::vector<uint32_t> identifierPool(size_t count)
{
    SplitMix random(POOL_SEED);
    // A quarter is extended: 2,000 identifiers are 1,500 standard and 500 extended. The cap holds
    // because no more standard ones exist.
    const size_t standard = std::min<size_t>(count - count / 4, MAX_STANDARD_ID + 1);
    std::vector<uint32_t> all(MAX_STANDARD_ID + 1);
    std::iota(all.begin(), all.end(), 0u);
    for (size_t i = all.size() - 1; i > 0; --i)
        std::swap(all[i], all[random.next() % (i + 1)]);
    std::vector<uint32_t> pool(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(standard));

    std::unordered_set<uint32_t> extended;
    while (pool.size() < count) {
        // Runs from MAX_STANDARD_ID + 1 to ID_MASK, so adapterLines can tell the format from the
        // value alone.
        const uint32_t id = MAX_STANDARD_ID + 1 + static_cast<uint32_t>(random.next() % (ID_MASK - MAX_STANDARD_ID));
        if (extended.insert(id).second)
            pool.push_back(id);
    }
    for (size_t i = pool.size() - 1; i > 0; --i)
        std::swap(pool[i], pool[random.next() % (i + 1)]);
    return pool;
}

std::string adapterLines(size_t count, const LineMix& mix)
{
    const std::vector<uint32_t> pool = identifierPool();
    SplitMix random(mix.seed * 31 + 7);
    std::string out;
    out.reserve(count * 24);
    char line[64];
    uint32_t stamp = 0;
    for (size_t n = 0; n < count; ++n) {
        if (mix.replies && n % REPLY_EVERY == REPLY_EVERY - 1) {
            // Replies take no random number and leave the stamp alone.
            out += REPLIES[(n / REPLY_EVERY) % std::size(REPLIES)];
            out += '\r';
            continue;
        }
        // One draw decides the identifier, remote flag, length and stamp step, the last three from
        // separate bits.
        const uint64_t r = random.next();
        const uint32_t id = pool[r % pool.size()];
        const bool extended = id > MAX_STANDARD_ID;
        const bool remote = (r >> 20 & 15) == 0;
        const auto dlc = static_cast<uint32_t>((r >> 24 & 0xFF) % (MAX_DLC + 1));
        char* end = line;
        *end++ = extended ? (remote ? 'R' : 'T') : (remote ? 'r' : 't');
        end = putHex(end, id, extended ? 8 : 3);
        end = putHex(end, dlc, 1);
        if (!remote) {
            const uint64_t bytes = random.next();
            for (uint32_t i = 0; i < dlc; ++i)
                end = putHex(end, static_cast<uint32_t>(bytes >> (8 * i)) & 0xFF, 2);
        }
        // Moves on by 1 or 2, also for lines without a stamp, and wraps: 59,999 + 1 gives 0.
        stamp = (stamp + 1 + static_cast<uint32_t>(r >> 32 & 1)) % 60000;
        if (n % 2)
            end = putHex(end, stamp, 4);
        *end++ = '\r';
        out.append(line, static_cast<size_t>(end - line));
    }
    return out;
}
