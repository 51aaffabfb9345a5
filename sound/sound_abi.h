/*
 * The machine's sound output and input, behind a private shared object
 * (sound.so beside the library) so that the library itself never links
 * the sound server's client: it loads the object with dlopen(RTLD_LOCAL) the
 * first time a speaker is needed. The object exports one symbol,
 * KV_SOUND_ENTRY_NAME, which returns its table; the library refuses a table
 * whose contractVersion is not KV_SOUND_CONTRACT_VERSION.
 *
 * Audio is always KV_SOUND_SAMPLE_RATE samples per second (the DSP stream's
 * rate, so that its samples play as they are), signed 16-bit, mono, in the
 * machine's byte order. A count is in samples.
 *
 * Threads: every slot may be called from any thread, one call at a time per
 * stream; different streams are independent. Every slot but close blocks on
 * the sound server (write, writable, read and drain for as long as the audio
 * takes), so they belong on a worker, never on a window's thread; none waits
 * on a server that stopped answering longer than 5 s, and then fails as for
 * a server that went away.
 * No slot throws. reason, when a slot fails, receives one line (no newline)
 * saying why, cut to reasonSize; the slots keep no pointer they were given.
 */
#ifndef KV_SOUND_ABI_H
#define KV_SOUND_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_SOUND_CONTRACT_VERSION 3u
#define KV_SOUND_ENTRY_NAME "kv_sound_table"
/* Its file, in the folder "kinds" beside the library, though it is no kind. */
#define KV_SOUND_OBJECT_FILE "sound.so"
#define KV_SOUND_SAMPLE_RATE 8000

typedef struct KvSoundStream KvSoundStream; /* one open playback or capture stream */

typedef struct KvSoundTable {
    uint32_t contractVersion; /* KV_SOUND_CONTRACT_VERSION */

    /* Opens a playback stream on the sink named sinkName, or on the server's
     * default sink for NULL. streamName is what the server's mixer shows.
     * latencyMs is about the audio the server holds ahead of the speaker and
     * how long a change takes to be heard; it asks for more in steps of two
     * thirds of latencyMs (its sink plays a third at a time, and it asks
     * every second time), holding a little more than that when it does.
     * NULL with a reason when there is no server or it refuses the stream;
     * the caller closes what it gets. */
    KvSoundStream *(*openPlayback)(const char *sinkName, const char *streamName, uint32_t latencyMs, char *reason,
                                   size_t reasonSize);
    /* Opens a capture stream from the source named sourceName, or from the
     * server's default source for NULL; latencyMs is the size of the blocks
     * the server hands over. As openPlayback otherwise. */
    KvSoundStream *(*openCapture)(const char *sourceName, const char *streamName, uint32_t latencyMs, char *reason,
                                  size_t reasonSize);

    /* Queues samples[0 .. count) for playback, blocking until the server has
     * taken them all. count, or -1 when the stream failed (the server went
     * away, say); a failed stream stays failed and only close is left. */
    int32_t (*write)(KvSoundStream *stream, const int16_t *samples, int32_t count, char *reason, size_t reasonSize);
    /* Blocks until the server takes at least atLeast samples without waiting
     * (fewer when its whole buffer holds fewer), then says how many it takes
     * now; -1 as write. A writer that keeps its own pace asks for 1: at once,
     * unless it ran ahead of the server's requests, then until the next. */
    int32_t (*writable)(KvSoundStream *stream, int32_t atLeast, char *reason, size_t reasonSize);
    /* Queues samples[0 .. count) for playback at once, also beyond what the
     * server asked for (it then holds that much more than latencyMs, and
     * asks for that much less), never waiting for room. For a writer that
     * keeps its own pace by the clock: it writes what was played since it
     * last wrote, whatever the server's requests have caught up with, and
     * lets writable bound how far ahead it runs. count, or -1 as write. */
    int32_t (*queue)(KvSoundStream *stream, const int16_t *samples, int32_t count, char *reason, size_t reasonSize);
    /* Fills samples[0 .. count) with captured audio, blocking until it is
     * there. count, or -1 as write. */
    int32_t (*read)(KvSoundStream *stream, int16_t *samples, int32_t count, char *reason, size_t reasonSize);

    /* Microseconds from now until a sample written now is heard (playback),
     * or since the oldest sample not yet read was captured (capture); -1 with
     * a reason when the server cannot say. */
    int64_t (*latencyUs)(KvSoundStream *stream, char *reason, size_t reasonSize);
    /* Playback: blocks until everything written has been played. Capture:
     * nothing to do. 1, or 0 with a reason. */
    int32_t (*drain)(KvSoundStream *stream, char *reason, size_t reasonSize);
    /* Playback: discards what was written and not yet played, so that what is
     * written next is heard at once. Capture: nothing to do. 1, or 0 with a
     * reason. */
    int32_t (*flush)(KvSoundStream *stream, char *reason, size_t reasonSize);
    /* Ends the stream at once: what is queued and not yet played is dropped
     * (drain first to hear it). stream is invalid afterwards; NULL is ignored. */
    void (*close)(KvSoundStream *stream);
} KvSoundTable;

/* What the server asks a playback stream of latencyMs for at a time, in
 * microseconds, once it asks: its sink plays a third of latencyMs, and it
 * asks every second time (see openPlayback). */
static inline uint64_t kv_sound_step_us(uint32_t latencyMs) { return (uint64_t)latencyMs * 2000u / 3u; }
/* The least it asks for, in microseconds: it asks once this much is missing.
 * A sink held to a shorter period by another stream (or by its own limit)
 * asks for less than a step, but never for less than this. */
static inline uint64_t kv_sound_refill_us(uint32_t latencyMs) { return kv_sound_step_us(latencyMs) * 3u / 5u; }

#define KV_SOUND_EXPORT __attribute__((visibility("default")))

/* The one export of sound.so. */
typedef const KvSoundTable *(*KvSoundEntry)(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KV_SOUND_ABI_H */
