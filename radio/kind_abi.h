/*
 * A kind of receiver behind KVAPI32.DLL. A kind is either built into the
 * library by its build target (KvBuiltInKind below), or built as a private
 * shared object in the folder "kinds" beside the library and loaded with
 * dlopen(RTLD_LOCAL) the first time a device of that kind is opened; it is
 * released with the library. Such an object exports one symbol,
 * KV_KIND_ENTRY_NAME, which returns its table. The library refuses a table
 * whose contractVersion is not KV_KIND_CONTRACT_VERSION.
 *
 * What a receiver can do is data in the table: a null slot, or a control
 * whose bit is clear in KvKindCaps.controls, is served by the library's
 * fallback, which stores what was set and returns it.
 *
 * Threads: the library calls open, close and the controls one at a time per
 * device, from the caller's thread (usually the window's, or the device's
 * rigctl server); prepareMode and prepareFrequency alone run outside that
 * order. None of the controls may wait on the device: a setter records the
 * wish, a getter answers from what was read last. openAudio and closeAudio
 * run on the caller's thread concurrently with the controls (they may wait
 * on a sound server, within its bound), readAudio and writeAudio on the
 * library's stream worker; after a stream's audio failed (-1), that worker
 * closes it and calls openAudio again every few seconds until it opens,
 * beside the controls as well, and always before close. close never waits
 * on a device that stopped answering: what is still waiting on it is
 * released in the background. No slot throws; no slot keeps a pointer it
 * was given beyond its return unless said.
 */
#ifndef KV_KIND_ABI_H
#define KV_KIND_ABI_H

#include "kvapi_abi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_KIND_CONTRACT_VERSION 5u
#define KV_KIND_ENTRY_NAME "kv_kind_table"

typedef struct KvKindDevice KvKindDevice; /* one open receiver, the kind's own */
typedef struct KvKindAudio KvKindAudio;   /* one open audio stream of a receiver */

/* What the value of a key is. The library reads every value by its key's
 * type (numbers with a decimal point, whatever the process's locale) and
 * opens no device whose section holds a key its kind does not describe, a
 * value of the wrong type or one out of range. */
typedef enum KvKeyType {
    KV_KEY_TEXT,    /* any text */
    KV_KEY_WHOLE,   /* a whole number from lowest to highest: KvKindSetting.whole */
    KV_KEY_DECIMAL, /* a number from lowest to highest: KvKindSetting.decimal */
    KV_KEY_CHOICE,  /* one of the words of choices ("soft|rig"): its index in KvKindSetting.choice */
    KV_KEY_SOUND    /* a sound server's sink or source by name, or "none": KvKindSetting.none */
} KvKeyType;

/* One key a section of the kind may hold, "kind" aside. */
typedef struct KvKindKey {
    const char *name;
    KvKeyType type;
    double lowest, highest;   /* KV_KEY_WHOLE, KV_KEY_DECIMAL: the range, bounds included */
    const char *choices;      /* KV_KEY_CHOICE: the words, separated by '|' */
    const char *defaultValue; /* as written in a section; NULL when the kind decides (see help) */
    int32_t required;         /* KV_TRUE: a section of the kind must hold it */
    const char *help;         /* one line: what it sets */
} KvKindKey;

/* One key of a [device N] section, read by its KvKindKey: key and value
 * (trimmed, never null) as written, and the value by its type. The kind may
 * read them only during the call it was given them in. */
typedef struct KvKindSetting {
    const char *key;
    const char *value;
    int64_t whole;  /* KV_KEY_WHOLE */
    double decimal; /* KV_KEY_DECIMAL */
    int32_t choice; /* KV_KEY_CHOICE */
    int32_t none;   /* KV_KEY_SOUND: KV_TRUE for "none", no sound at all; else value names it ("": the default) */
} KvKindSetting;

/* The receiver's further settings. Each getter of the entry list returns what
 * its setter set, unless the kind handles the control itself. */
typedef enum KvControl {
    KV_CONTROL_ATTENUATOR,
    KV_CONTROL_MUTE,
    KV_CONTROL_SCAN_MODE,
    KV_CONTROL_BFO_OFFSET,
    KV_CONTROL_IF_SHIFT,
    KV_CONTROL_AUDIO_SOURCE,
    KV_CONTROL_DSP_SOURCE,
    KV_CONTROL_AGC,
    KV_CONTROL_IF_GAIN,
    KV_CONTROL_DSP_BYTE,
    KV_CONTROL_RADIO_NOTIFICATION,
    KV_CONTROL_ASYNC_MODE,
    KV_CONTROL_COUNT
} KvControl;

/* What one open device can do, filled by open. */
typedef struct KvKindCaps {
    int32_t features;  /* RadioInfo.Features: KV_FEATURE_DSP when its audio can stream */
    int32_t maxVolume; /* the highest volume level, above 0 */
    uint32_t controls; /* bit (1u << KvControl) for each control the device handles itself */
    /* The span it receives, in Hz; both 0 when the kind does not know it. */
    int64_t lowestHz;
    int64_t highestHz;
} KvKindCaps;

enum { KV_AUDIO_RECORD = 0, KV_AUDIO_PLAY = 1 };

/* How an audio stream is paced. */
enum {
    KV_AUDIO_PACED_BY_LIBRARY = 0, /* readAudio/writeAudio return at once; the library's clock paces them */
    KV_AUDIO_PACED_BY_DEVICE = 1   /* they block until the device has taken or given the samples */
};

typedef struct KvKindTable {
    uint32_t contractVersion; /* KV_KIND_CONTRACT_VERSION */
    const char *kind;         /* as written after "kind =" */
    /* The keys a section of this kind may hold, "kind" aside; a section with
     * any other key fails to open. open is handed each key of the section,
     * read by its description. */
    const KvKindKey *keys;
    size_t keyCount;

    /* Opens the device with these settings, waiting on it at most as long as
     * its settings allow. NULL when it cannot, with one line (no newline)
     * saying why in reason. caps is filled on success. */
    KvKindDevice *(*open)(const KvKindSetting *settings, size_t count, KvKindCaps *caps, char *reason,
                          size_t reasonSize);
    /* Releases the device. Every audio stream of it is closed first. */
    void (*close)(KvKindDevice *device);

    /* Tuning in Hz; the device clamps to its range and frequency() answers
     * what it is tuned to. Setters return KV_TRUE, or KV_FALSE when refused. */
    int32_t (*setFrequency)(KvKindDevice *device, int64_t hz);
    int64_t (*frequency)(KvKindDevice *device);
    /* Mode codes of kv_contract.h; a mode the device lacks is refused and the
     * mode stays. */
    int32_t (*setMode)(KvKindDevice *device, int32_t mode);
    int32_t (*mode)(KvKindDevice *device);
    /* Readies what a first switch to that mode needs (its filters, designed
     * in tens of milliseconds), so that setMode itself is quick. The one slot
     * called outside the per-device order: from any thread, concurrently with
     * the controls, just before setMode; may be null. */
    void (*prepareMode)(KvKindDevice *device, int32_t mode);
    /* The same for a tuning: readies what setFrequency(device, hz) needs
     * (a frequency near a wide station may call for other filters), with the
     * same threads' rule, just before setFrequency; may be null. */
    void (*prepareFrequency)(KvKindDevice *device, int64_t hz);
    /* Volume 0 .. caps.maxVolume (the library clamps before calling). */
    int32_t (*setVolume)(KvKindDevice *device, int32_t volume);
    int32_t (*volume)(KvKindDevice *device);
    /* Power: 1 on, 0 off. */
    int32_t (*setPower)(KvKindDevice *device, int32_t on);
    int32_t (*power)(KvKindDevice *device);
    /* Meters on the scales of kv_contract.h (0 .. 120, 0 .. 255); 0 while
     * the receiver is off or its device does not answer. */
    int32_t (*signalStrength)(KvKindDevice *device);
    int32_t (*rawSignalStrength)(KvKindDevice *device);
    /* Controls whose bit is set in caps.controls. */
    int32_t (*setControl)(KvKindDevice *device, KvControl which, int32_t value);
    int32_t (*control)(KvKindDevice *device, KvControl which);

    /* Opens the device's audio for recording or playback (KV_AUDIO_RECORD,
     * KV_AUDIO_PLAY), 8 kHz 16-bit mono, at most one stream at a time. NULL
     * with a reason when it cannot; *pacing says who paces the stream. */
    KvKindAudio *(*openAudio)(KvKindDevice *device, int32_t direction, int32_t *pacing, char *reason,
                              size_t reasonSize);
    /* The stream's bytes: 16-bit little-endian PCM, 8 kHz mono. readAudio
     * fills pcm[0 .. bytes), bytes even; writeAudio plays pcm[0 .. bytes),
     * where a sample may be split across two calls. Either returns bytes, or
     * -1 when the audio failed for good: reason then says why, and the
     * library goes on with silence at its own pace. Called on the stream's
     * worker thread only, one call at a time. */
    int32_t (*readAudio)(KvKindAudio *audio, void *pcm, int32_t bytes, char *reason, size_t reasonSize);
    int32_t (*writeAudio)(KvKindAudio *audio, const void *pcm, int32_t bytes, char *reason, size_t reasonSize);
    /* Ends the stream; a playback first plays what was written to its end. */
    void (*closeAudio)(KvKindAudio *audio);

    /* One line on how the device is doing (counters of overruns, say), for
     * the listing tool's status; may be null. */
    void (*status)(KvKindDevice *device, char *text, size_t size);
} KvKindTable;

#define KV_KIND_EXPORT __attribute__((visibility("default")))

/* The one export of a kind's shared object. */
typedef const KvKindTable *(*KvKindEntry)(void);

/* A device there with no device table, which a [device N] section of the same
 * number replaces. Its settings are key and value alone, which the library
 * reads by the kind's keys as it reads a section's. */
typedef struct KvDefaultDevice {
    int32_t number;
    const KvKindSetting *settings;
    size_t count;
} KvDefaultDevice;

/* A kind built into the library instead of loaded: its table and the devices
 * it brings. The library's build target links the kind in and hands the
 * library its entry (kv_built_in_kinds in cmake/KvRadioLibrary.cmake); the
 * entry returns static data that lives as long as the library. */
typedef struct KvBuiltInKind {
    const KvKindTable *table;
    const KvDefaultDevice *devices;
    size_t deviceCount;
} KvBuiltInKind;
typedef const KvBuiltInKind *(*KvBuiltInEntry)(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KV_KIND_ABI_H */
