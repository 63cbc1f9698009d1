/* Control of the simulated adapters inside libzentaro-sim, for tests and benchmarks.
 * Every call takes effect at once on all simulated devices and is safe from any thread. */
#ifndef ZENTARO_SIMCONTROL_H
#define ZENTARO_SIMCONTROL_H

#include <stddef.h>

#define ZSIM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the defaults: devices "ZT4A7701" and "ZT4A7702", all closed, traffic on at the
 * periodic nodes, prompt answers, nothing injected or recorded. */
ZSIM_API void zsim_reset(void);

/* Replaces the devices (all closed); a NULL entry is a device whose serial cannot be read.
 * Serials are cut to 31 characters. */
ZSIM_API void zsim_set_devices(const char* const* serials, int count);

/* An adapter that answers nothing at all. */
ZSIM_API void zsim_set_silent(int silent);

/* Answers become visible that much later. */
ZSIM_API void zsim_set_reply_delay_ms(int ms);

/* Raw bytes to the host of the open device, as if the adapter had sent them; dropped while
 * no device is open. */
ZSIM_API void zsim_inject(const char* bytes, size_t n);

/* Everything the host wrote since the last call, all devices: copies at most cap bytes and
 * returns the full length. */
ZSIM_API size_t zsim_take_written(char* buf, size_t cap);

/* Bus traffic on or off; a node answering a remote request for 0x321 still answers. */
ZSIM_API void zsim_set_traffic(int on);

/* Mixed load of that many frames per second in place of the periodic nodes; 0 = the nodes. */
ZSIM_API void zsim_set_traffic_rate(int framesPerSecond);

/* Transmit lines are answered with the bell byte. */
ZSIM_API void zsim_refuse_transmit(int on);

/* Caps the open device's receive queue at that many bytes, so that what the adapter sends
 * beyond it is dropped and counted (ZT_GetRxOverrun); 0 = the usual large queue. */
ZSIM_API void zsim_set_rx_capacity(size_t bytes);

/* The adapters vanish as when pulled out: every call on an open device fails (FT_Close
 * still frees it) and opens fail; 0 plugs them back in. */
ZSIM_API void zsim_set_unplugged(int unplugged);

/* A misbehaving driver, from now for durationMs (then everything is as before):
 * ZSIM_FAULT_CHATTER: the adapter sends frame lines without end and answers nothing;
 * ZSIM_FAULT_READ_FAILS: bytes are always reported waiting, but every read fails;
 * ZSIM_FAULT_READ_EMPTY: bytes are always reported waiting, but every read brings none. */
enum { ZSIM_FAULT_NONE = 0, ZSIM_FAULT_CHATTER = 1, ZSIM_FAULT_READ_FAILS = 2, ZSIM_FAULT_READ_EMPTY = 3 };
ZSIM_API void zsim_set_fault(int fault, int durationMs);

/* Whether the fault set last is still in effect. */
ZSIM_API int zsim_fault_active(void);

/* Frame lines sent to the host so far, and bus frames lost because nobody read them. */
ZSIM_API unsigned long long zsim_frames_sent(void);
ZSIM_API unsigned long long zsim_frames_dropped(void);

/* Whether the open device's CAN channel is open, and whether it is in listen-only mode. */
ZSIM_API int zsim_channel_open(void);
ZSIM_API int zsim_listen_only(void);

/* Whether any device is open through FT_OpenEx or FT_Open. */
ZSIM_API int zsim_is_open(void);

#ifdef __cplusplus
}
#endif

#endif /* ZENTARO_SIMCONTROL_H */
