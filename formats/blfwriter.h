// Writes binary logging files: CAN messages in zlib-compressed containers.
#pragma once

#include "protocol/framerow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

struct libdeflate_compressor;

class BlfWriter final {
public:
    using Output = std::function<bool(const unsigned char* data, size_t size)>;

    // `startMicros` is the file's start time (the first row's time); rows are
    // stored relative to it in nanoseconds, the start itself to the millisecond.
    BlfWriter(uint64_t startMicros, Output output);
    ~BlfWriter();
    BlfWriter(const BlfWriter&) = delete;
    BlfWriter& operator=(const BlfWriter&) = delete;

    // The file header as it stands: write it first, and again over the first
    // bytes after finish() when the file can be rewound (sizes and count known).
    [[nodiscard]] std::array<unsigned char, 144> header() const;

    // False when the output failed.
    [[nodiscard]] bool add(const FrameRow& row, uint64_t micros);
    // A measurement comment at `micros` (a trigger, say), which readers that
    // know only frames pass over.
    [[nodiscard]] bool addText(std::string_view text, uint64_t micros);
    // Closes the container being filled, so that everything added so far is in the
    // output as whole objects; the file may go on after it.
    [[nodiscard]] bool flush();
    [[nodiscard]] bool finish() { return flush(); }

    [[nodiscard]] uint32_t objectCount() const { return m_objects; }

private:
    [[nodiscard]] unsigned char* newObject(uint32_t type, uint32_t size, uint64_t micros);

    Output m_output;
    uint64_t m_start;
    uint64_t m_last;
    std::vector<unsigned char> m_plain;
    std::vector<unsigned char> m_packed;
    uint64_t m_fileSize;
    uint64_t m_plainSize;
    uint32_t m_objects = 0;
    struct FreeCompressor {
        void operator()(libdeflate_compressor* compressor) const;
    };
    std::unique_ptr<libdeflate_compressor, FreeCompressor> m_compressor;
};
