// The D2XX driver interface as the link uses it: types, status codes, flags and
// the entry points' signatures. Shared by the link and by our own driver libraries.
#pragma once

#include <cstdint>

extern "C" {

typedef void* FT_HANDLE;
typedef uint32_t FT_STATUS;  // 0 is success, anything else a failure
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef void* LPVOID;
typedef DWORD* LPDWORD;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_OTHER_ERROR = 18,
};

// FT_OpenEx / FT_ListDevices flags
inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000u;
inline constexpr DWORD FT_LIST_BY_INDEX = 0x40000000u;

// FT_Purge masks
inline constexpr ULONG FT_PURGE_RX = 1;
inline constexpr ULONG FT_PURGE_TX = 2;

// A serial number text fits in this many bytes, terminator included.
inline constexpr int FT_SERIAL_BUFFER = 32;

typedef FT_STATUS (*PtrToOpen)(int deviceNumber, FT_HANDLE* handle);
typedef FT_STATUS (*PtrToOpenEx)(LPVOID arg, DWORD flags, FT_HANDLE* handle);
typedef FT_STATUS (*PtrToListDevices)(LPVOID arg1, LPVOID arg2, DWORD flags);
typedef FT_STATUS (*PtrToClose)(FT_HANDLE handle);
typedef FT_STATUS (*PtrToRead)(FT_HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read);
typedef FT_STATUS (*PtrToWrite)(FT_HANDLE handle, LPVOID buffer, DWORD toWrite, LPDWORD written);
typedef FT_STATUS (*PtrToResetDevice)(FT_HANDLE handle);
typedef FT_STATUS (*PtrToPurge)(FT_HANDLE handle, ULONG mask);
typedef FT_STATUS (*PtrToSetTimeouts)(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout);
typedef FT_STATUS (*PtrToGetQueueStatus)(FT_HANDLE handle, LPDWORD rxBytes);

// Our own extension, not a D2XX call: the bytes a driver received but dropped because
// its receive queue was full, counted since the device was opened. Only our drivers
// export it; the link looks it up when present and reports no overruns when it is not.
typedef FT_STATUS (*PtrToGetRxOverrun)(FT_HANDLE handle, uint64_t* lostBytes);

// Our own extension too: when the bytes the last FT_Read delivered arrived at the driver.
// Those bytes fall into runs; run i starts at byte `offset` of that read (the first at 0,
// offsets rising) and lasts up to the next run's offset or the read's end, and all its
// bytes arrived at `micros`, microseconds of the steady clock (CLOCK_MONOTONIC): for a
// tty, when the read() that brought them returned. Fills at most `capacity` runs and
// sets *count to the read's number of runs; a driver keeps no more than ZT_MAX_RX_TIMES
// a read (merging neighbours, each keeping the later time, when more came), so a buffer
// of that many always takes them in one call. A read that delivered nothing has none.
typedef struct ZT_RX_TIME {
    DWORD offset;
    DWORD reserved;  // 0
    uint64_t micros;
} ZT_RX_TIME;
inline constexpr DWORD ZT_MAX_RX_TIMES = 4096;
typedef FT_STATUS (*PtrToGetRxTimes)(FT_HANDLE handle, ZT_RX_TIME* times, DWORD capacity, LPDWORD count);

}  // extern "C"

// What a driver library exports, declared once so that our drivers match the link.
#define ZENTARO_D2XX_EXPORTS(X)                                                              \
    X(FT_Open, FT_STATUS, (int deviceNumber, FT_HANDLE* handle))                             \
    X(FT_OpenEx, FT_STATUS, (LPVOID arg, DWORD flags, FT_HANDLE* handle))                    \
    X(FT_ListDevices, FT_STATUS, (LPVOID arg1, LPVOID arg2, DWORD flags))                    \
    X(FT_Close, FT_STATUS, (FT_HANDLE handle))                                               \
    X(FT_Read, FT_STATUS, (FT_HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read))      \
    X(FT_Write, FT_STATUS, (FT_HANDLE handle, LPVOID buffer, DWORD toWrite, LPDWORD written)) \
    X(FT_ResetDevice, FT_STATUS, (FT_HANDLE handle))                                         \
    X(FT_Purge, FT_STATUS, (FT_HANDLE handle, ULONG mask))                                   \
    X(FT_SetTimeouts, FT_STATUS, (FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout))  \
    X(FT_GetQueueStatus, FT_STATUS, (FT_HANDLE handle, LPDWORD rxBytes))

// The extension entry points our own drivers export besides the D2XX ones.
#define ZENTARO_EXTENSION_EXPORTS(X)                                     \
    X(ZT_GetRxOverrun, FT_STATUS, (FT_HANDLE handle, uint64_t* lostBytes)) \
    X(ZT_GetRxTimes, FT_STATUS, (FT_HANDLE handle, ZT_RX_TIME* times, DWORD capacity, LPDWORD count))
