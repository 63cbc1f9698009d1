// What a reader sees of its input: the bytes from an offset on, a bounded stretch
// at a time, so that a file need be neither mapped nor held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class ByteWindow {
public:
    virtual ~ByteWindow() = default;
    // The input's size when reading began.
    [[nodiscard]] virtual uint64_t size() const = 0;
    // The bytes from `offset` on: at least `wanted` of them, fewer only where the
    // input ends (or ended early: the file changed). Valid until the next call;
    // a later call never asks for bytes before an earlier call's offset.
    [[nodiscard]] virtual std::string_view at(uint64_t offset, size_t wanted) = 0;
};

// An input already in memory: every call gives all of the rest.
class MemoryWindow final : public ByteWindow {
public:
    explicit MemoryWindow(std::string_view bytes) : m_bytes(bytes) {}
    [[nodiscard]] uint64_t size() const override { return m_bytes.size(); }
    [[nodiscard]] std::string_view at(uint64_t offset, size_t) override
    {
        return offset < m_bytes.size() ? m_bytes.substr(offset) : std::string_view();
    }

private:
    std::string_view m_bytes;
};
