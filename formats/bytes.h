// Little-endian fields of binary files, read and written byte by byte so that
// neither alignment nor the host's byte order matters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bytes {

[[nodiscard]] inline uint16_t u16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
[[nodiscard]] inline uint32_t u32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
[[nodiscard]] inline uint64_t u64(const unsigned char* p)
{
    return static_cast<uint64_t>(u32(p)) | static_cast<uint64_t>(u32(p + 4)) << 32;
}

inline unsigned char* put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    return p + 2;
}
inline unsigned char* put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    return p + 4;
}
inline unsigned char* put64(unsigned char* p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v));
    return put32(p + 4, static_cast<uint32_t>(v >> 32));
}

} // namespace bytes
