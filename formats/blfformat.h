// The layout of binary logging files: a "LOGG" file header, then "LOBJ" objects,
// most of them inside zlib-compressed container objects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace blf {

inline constexpr char FILE_SIGNATURE[4] = {'L', 'O', 'G', 'G'};
inline constexpr char OBJECT_SIGNATURE[4] = {'L', 'O', 'B', 'J'};
inline constexpr uint32_t FILE_HEADER_SIZE = 144;
// Fields of the file header we use: sizes, count and the start time.
inline constexpr size_t FILE_SIZE_AT = 16;
inline constexpr size_t UNCOMPRESSED_SIZE_AT = 24;
inline constexpr size_t OBJECT_COUNT_AT = 32;
inline constexpr size_t START_TIME_AT = 40;   // eight 16-bit fields: year, month, weekday, day, h, m, s, ms
inline constexpr size_t STOP_TIME_AT = 56;
inline constexpr size_t MIN_FILE_HEADER = 72;

// Every object starts with signature, header size (16), header version,
// object size and object type.
inline constexpr size_t BASE_HEADER = 16;
// Versions 1 and 2 of the object header both keep the flags at 16 and the time at 24.
inline constexpr size_t FLAGS_AT = 16;
inline constexpr size_t TIME_AT = 24;
inline constexpr size_t HEADER_V1 = 32;
inline constexpr size_t HEADER_V2 = 40;
inline constexpr uint32_t TIME_TEN_MICROS = 1;
inline constexpr uint32_t TIME_NANOS = 2;

inline constexpr uint32_t CAN_MESSAGE = 1;
inline constexpr uint32_t LOG_CONTAINER = 10;
inline constexpr uint32_t APP_TEXT = 65;
inline constexpr uint32_t CAN_MESSAGE2 = 86;

// The container: after the base header, the compression method (0 none, 2 zlib),
// padding, the uncompressed size and padding; then the data.
inline constexpr size_t CONTAINER_METHOD_AT = 16;
inline constexpr size_t CONTAINER_SIZE_AT = 24;
inline constexpr size_t CONTAINER_HEADER = 32;
inline constexpr uint16_t NOT_COMPRESSED = 0;
inline constexpr uint16_t ZLIB = 2;
// Containers hold this much uncompressed data; larger ones are refused when read.
inline constexpr size_t CONTAINER_DATA = 128 * 1024;
inline constexpr size_t MAX_CONTAINER_DATA = 64 * 1024 * 1024;
// The largest object outside containers a reader holds at once (a container of
// the largest size, packed): anything larger is damage.
inline constexpr size_t MAX_TOP_OBJECT = MAX_CONTAINER_DATA + 1024 * 1024;

// The CAN message body: channel (from 1), flags, length code, identifier, 8 bytes.
inline constexpr size_t CAN_BODY = 16;
inline constexpr uint8_t MESSAGE_TX = 0x01;
inline constexpr uint8_t MESSAGE_REMOTE = 0x80;
inline constexpr uint32_t MESSAGE_EXTENDED = 0x80000000u;
inline constexpr uint32_t CAN_MESSAGE_SIZE = HEADER_V1 + CAN_BODY;

// An application text: source (0, a measurement comment), reserved, the text's
// length, reserved, then the text.
inline constexpr size_t APP_TEXT_BODY = 16;
inline constexpr uint32_t TEXT_COMMENT = 0;
// Longer comments are cut: one object must fit a container.
inline constexpr size_t MAX_APP_TEXT = 4096;

} // namespace blf
