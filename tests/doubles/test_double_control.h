/*
 * The control functions of the test-double radio libraries (the recording
 * double and its variant without GetRawSignalStrength). They are exported
 * from KVAPI32.DLL beside the entry table's radio entries, are no part of the radio
 * library's binary form, and exist only for tests: a test resolves them with
 * dlsym on the library the binding already loaded (see test_double.h).
 *
 * What the double does with the radio entries:
 *   - every call is recorded, in order, with its arguments (addresses as
 *     their values), before the entry does anything else;
 *   - every entry returns the result set with kvdouble_set_result (0 until
 *     then); the void entries return nothing;
 *   - GetRadioDeviceInfo fills Features and MaxVolume (kvdouble_set_radio_info)
 *     only when info is not null and info->Size is sizeof(RadioInfo);
 *   - dspInOpen / dspOutOpen remember their handle and notify target;
 *   - dspInAddBuffer / dspOutWrite hold the header in one FIFO shared by both
 *     directions, with the handle and target of the latest dspInOpen /
 *     dspOutOpen; a null header or a size argument other than
 *     sizeof(DspBufferHeader) is recorded and the buffer is not held;
 *   - dspClose returns every held buffer when kvdouble_set_return_on_close
 *     asked for it, and otherwise only records;
 *   - nothing else happens on its own: buffers come back when the test says.
 *
 * Every function may be called from any thread, also while radio entries run
 * on other threads, and none throws. Posts through a notify target never happen while the
 * double's state is locked, so a target may call back into the double (for
 * example re-add the buffer it was given) from inside post().
 */
#ifndef TEST_DOUBLE_CONTROL_H
#define TEST_DOUBLE_CONTROL_H

#include "kvapi_abi.h"

#include <stdint.h>

#ifdef __cplusplus
#define KV_DOUBLE_NOTHROW noexcept
extern "C" {
#else
#define KV_DOUBLE_NOTHROW
#endif

enum {
    KV_DOUBLE_NAME_SIZE = 32,   /* room for an entry name and its NUL */
    KV_DOUBLE_MAX_ARGUMENTS = 4 /* the most any radio entry takes */
};

/* One recorded call of a radio entry. */
typedef struct KvDoubleCall {
    char name[KV_DOUBLE_NAME_SIZE]; /* the entry's name, NUL-terminated */
    int32_t argumentCount;
    uint32_t pointerArguments; /* bit i set: argument i is an address */
    /* int32_t values sign-extended, uint32_t values (frequency words) as
     * 0..4294967295, addresses as their numeric value (0 for null). */
    int64_t arguments[KV_DOUBLE_MAX_ARGUMENTS];
    /* What the record argument held when the entry was called:
     * RadioInfo.Size for GetRadioDeviceInfo, DspBufferHeader.BufferLength for
     * dspInAddBuffer and dspOutWrite. hasPointedValue is 0 for every other
     * entry and when the address was null. */
    int32_t hasPointedValue;
    int32_t pointedValue;
} KvDoubleCall;

/* One buffer the double holds, oldest first. */
typedef struct KvDoubleHeldBuffer {
    intptr_t header;  /* the DspBufferHeader's address */
    int32_t isRecord; /* 1: from dspInAddBuffer; 0: from dspOutWrite */
    int32_t handle;   /* the handle given at the matching dspInOpen / dspOutOpen */
} KvDoubleHeldBuffer;

/* Forgets every call, result, radio info and held buffer (without posting
 * them), empties the played log, restarts the counter at 0, clears the handle
 * override and return-on-close, forgets both notify targets and stops a
 * returning thread. The state of a freshly loaded double. */
void kvdouble_reset(void) KV_DOUBLE_NOTHROW;

/* Forgets the recorded calls only. */
void kvdouble_clear_calls(void) KV_DOUBLE_NOTHROW;

/* Copies the oldest min(capacity, total) recorded calls into calls (may be
 * null when capacity is 0) and returns the total number recorded. */
int32_t kvdouble_calls(KvDoubleCall *calls, int32_t capacity) KV_DOUBLE_NOTHROW;

/* Makes the entry named entryName return result from now on, converted to
 * the entry's result type (int32_t, or uint32_t for GetFrequency). Returns 1,
 * or 0 with nothing changed when no non-void radio entry has that name. */
int32_t kvdouble_set_result(const char *entryName, int64_t result) KV_DOUBLE_NOTHROW;

/* What GetRadioDeviceInfo stores in Features and MaxVolume; 0 and 0 until set. */
void kvdouble_set_radio_info(int32_t features, int32_t maxVolume) KV_DOUBLE_NOTHROW;

/* Copies the oldest min(capacity, total) held buffers into held (may be null
 * when capacity is 0) and returns how many the double holds. */
int32_t kvdouble_held(KvDoubleHeldBuffer *held, int32_t capacity) KV_DOUBLE_NOTHROW;

/* Hands back the oldest count held buffers (fewer when fewer are held), one
 * at a time and oldest first. A record buffer gets BytesRecorded =
 * bytesRecorded (whatever its value) and its block filled, for
 * min(bytesRecorded, BufferLength) bytes, with the running counter: byte i of
 * the counter stream is byte i % 2 of the little-endian uint16 (i / 2 + first)
 * mod 65536, continued across buffers. A playback buffer appends BufferLength
 * bytes of Data to the played log. Then (KV_WM_DSP_IN_DONE or
 * KV_WM_DSP_OUT_DONE, handle, header address) is posted through the target
 * the buffer was held with; the handle is the override when one is set.
 * A buffer held while no target was known is handed back without a post.
 * Stores the returned headers' addresses into returnedHeaders (may be null;
 * else room for count) and returns how many were handed back. */
int32_t kvdouble_return_buffers(int32_t count, int32_t bytesRecorded, intptr_t *returnedHeaders) KV_DOUBLE_NOTHROW;

/* Restarts the counter stream: the next byte filled is the low byte of first. */
void kvdouble_restart_counter(uint16_t first) KV_DOUBLE_NOTHROW;

/* Posts handle instead of the buffer's own handle as wparam of every later
 * buffer notification, until kvdouble_clear_posted_handle. */
void kvdouble_set_posted_handle(intptr_t handle) KV_DOUBLE_NOTHROW;
void kvdouble_clear_posted_handle(void) KV_DOUBLE_NOTHROW;

/* enable != 0: dspClose hands back every held buffer, as
 * kvdouble_return_buffers(all, 0, null) would, after recording the call. */
void kvdouble_set_return_on_close(int32_t enable) KV_DOUBLE_NOTHROW;

/* Posts (message, wparam, lparam) through the notify target given at the
 * latest dspInOpen or dspOutOpen, in order with the buffer notifications.
 * Returns 1, or 0 when no target is known. */
int32_t kvdouble_post(uint32_t message, intptr_t wparam, intptr_t lparam) KV_DOUBLE_NOTHROW;

/* Copies the oldest min(capacity, total) bytes of the played log into bytes
 * (may be null when capacity is 0) and returns the log's total length. */
int64_t kvdouble_played(uint8_t *bytes, int64_t capacity) KV_DOUBLE_NOTHROW;

/* Starts a thread of the double that hands back count buffers, one at a
 * time as kvdouble_return_buffers(1, bytesRecorded, null) does, waiting
 * intervalMicroseconds before each and, when none is held, until one is.
 * A running returning thread is stopped first. */
void kvdouble_start_returning(int32_t count, int32_t bytesRecorded, int32_t intervalMicroseconds) KV_DOUBLE_NOTHROW;

/* Waits up to waitMilliseconds for the returning thread to hand back its
 * count, then stops and joins it. Returns how many buffers it handed back
 * (0 when no thread was started). */
int32_t kvdouble_finish_returning(int32_t waitMilliseconds) KV_DOUBLE_NOTHROW;

/* Every control function by name, for code that resolves them with dlsym. */
#define KV_DOUBLE_CONTROL_FUNCTIONS(X) \
    X(kvdouble_reset)                  \
    X(kvdouble_clear_calls)            \
    X(kvdouble_calls)                  \
    X(kvdouble_set_result)             \
    X(kvdouble_set_radio_info)         \
    X(kvdouble_held)                   \
    X(kvdouble_return_buffers)         \
    X(kvdouble_restart_counter)        \
    X(kvdouble_set_posted_handle)      \
    X(kvdouble_clear_posted_handle)    \
    X(kvdouble_set_return_on_close)    \
    X(kvdouble_post)                   \
    X(kvdouble_played)                 \
    X(kvdouble_start_returning)        \
    X(kvdouble_finish_returning)

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TEST_DOUBLE_CONTROL_H */
