// Feeds arbitrary bytes to one capture reader (chosen when built). Besides the
// sanitizers it checks that a reader's report agrees with what it handed over,
// and that the input is read from an exact copy, so a look past its end is caught.
#include "formats/capturereader.h"

#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class CountingSink final : public RowSink {
public:
    bool takeRows(std::span<const FrameRow> rows, uint64_t bytesDone) override
    {
        check(bytesDone >= m_lastDone);
        m_lastDone = bytesDone;
        for (const FrameRow& row : rows) {
            check(row.dlc <= MAX_DLC);
            check(row.id <= (row.extended() ? ID_MASK : MAX_STANDARD_ID));
            check((row.flags & ~(FRAME_EXTENDED | FRAME_REMOTE)) == 0);
        }
        count += rows.size();
        return true;
    }
    uint64_t count = 0;

private:
    uint64_t m_lastDone = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<char> copy(data, data + size);
    CountingSink sink;
    const ReadResult result =
        readCapture(CaptureFormat::FUZZ_FORMAT, std::string_view(copy.data(), copy.size()), sink, 0);
    check(result.rows == sink.count);
    check(result.end != ReadResult::End::Cancelled);
    check(result.offset <= size);
    check(result.end == ReadResult::End::Damaged ? !result.reason.empty() : result.reason.empty());
    return 0;
}
