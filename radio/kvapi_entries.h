/*
 * The entry table of the radio library: its entries, in the order the
 * program binds them, as one X-macro list: X(name, result type,
 * (parameters)). The binding expands it into its table, its names and its
 * fallbacks; a library of ours expands it into the declarations it must
 * define (kvapi_library.h). Every value is 32-bit; frequency words are
 * unsigned; the five pointers are the records of kvapi_abi.h.
 *
 * What each entry does, as the program relies on it. h is a handle that
 * OpenRadioDevice returned (above 0); any other handle makes an entry do
 * nothing and return 0. Unless said otherwise an entry is called on the
 * program's user-interface thread, returns at once, and keeps no pointer it
 * was given once it returns.
 *
 *   OpenRadioDevice(device)     opens receiver number device (0..64); returns
 *                               its handle, or 0 or less when it cannot.
 *   CloseRadioDevice(h)         closes it; a running stream is closed first.
 *   GetRadioDeviceInfo(h, info) fills *info, whose Size the caller set to
 *                               sizeof(RadioInfo); a wrong Size fills nothing.
 *   GetFrequency(h)             the tuned frequency as a frequency word: Hz,
 *                               or units of 10 Hz when bit 31 is set.
 *   SetFrequency(h, word)       tunes to the frequency word.
 *   GetMode / SetMode           mode 1 AM, 2 narrow FM, 3 wide FM, 4 LSB,
 *                               5 USB, 6 wide FM in mono.
 *   GetVolume / SetVolume       audio level 0..RadioInfo.MaxVolume.
 *   GetPower / SetPower         -1 on, 0 off.
 *   GetSignalStrength(h)        signal level for a 0..120 meter.
 *   GetRawSignalStrength(h)     signal level for a 0..255 meter.
 *   SetDSPSource(h, source)     the DSP's input; the program sends 0 before
 *                               recording.
 *   SetAudioSource(h, source)   the receiver's audio output; 1 = the DSP's
 *                               output (before playback), 0 = the receiver.
 *   dspInOpen / dspOutOpen(h, format, target)
 *                               open the DSP stream for recording / playback
 *                               in format KV_DSP_STREAM_FORMAT; return the
 *                               block size in bytes. The library keeps target
 *                               and posts one message through it, from any
 *                               thread, for every buffer it is done with.
 *   dspInAddBuffer(h, header, size)
 *                               queues a buffer to be filled; size is
 *                               sizeof(DspBufferHeader). The library owns the
 *                               header and its block until it posts
 *                               KV_WM_DSP_IN_DONE for it.
 *   dspOutWrite(h, header, size) queues BufferLength bytes to be played; owned
 *                               by the library until KV_WM_DSP_OUT_DONE.
 *   dspBufferDone(h, header, size) tells the library that the program has
 *                               taken a returned buffer back.
 *   dspClose(h)                 ends the stream; every buffer still queued is
 *                               returned through the target.
 *   the rest                    receiver settings the program never calls;
 *                               each getter returns what its setter set.
 */
#ifndef KVAPI_ENTRIES_H
#define KVAPI_ENTRIES_H

#include "kvapi_abi.h"

#define KVAPI_ENTRIES(X)                                                                  \
    X(OpenRadioDevice, int32_t, (int32_t device))                                         \
    X(CloseRadioDevice, int32_t, (int32_t h))                                             \
    X(GetSignalStrength, int32_t, (int32_t h))                                            \
    X(GetRawSignalStrength, int32_t, (int32_t h))                                         \
    X(GetFrequency, uint32_t, (int32_t h))                                                \
    X(GetMode, int32_t, (int32_t h))                                                      \
    X(GetVolume, int32_t, (int32_t h))                                                    \
    X(GetAtten, int32_t, (int32_t h))                                                     \
    X(GetMute, int32_t, (int32_t h))                                                      \
    X(GetPower, int32_t, (int32_t h))                                                     \
    X(GetScanMode, int32_t, (int32_t h))                                                  \
    X(GetBFOOffset, int32_t, (int32_t h))                                                 \
    X(GetIFShift, int32_t, (int32_t h))                                                   \
    X(GetAudioSource, int32_t, (int32_t h))                                               \
    X(GetDSPSource, int32_t, (int32_t h))                                                 \
    X(dspClose, int32_t, (int32_t h))                                                     \
    X(dspPause, int32_t, (int32_t h))                                                     \
    X(dspResume, int32_t, (int32_t h))                                                    \
    X(dspOutReset, int32_t, (int32_t h))                                                  \
    X(dspInReset, int32_t, (int32_t h))                                                   \
    X(GetDACValue, int32_t, (int32_t h))                                                  \
    X(GetInterruptCount, int32_t, (int32_t h))                                            \
    X(GetRadioDeviceInfo, int32_t, (int32_t h, RadioInfo * info))                         \
    X(SetFrequency, int32_t, (int32_t h, uint32_t frequencyWord))                         \
    X(SetMode, int32_t, (int32_t h, int32_t mode))                                        \
    X(SetVolume, int32_t, (int32_t h, int32_t volume))                                    \
    X(SetAtten, int32_t, (int32_t h, int32_t atten))                                      \
    X(SetMute, int32_t, (int32_t h, int32_t mute))                                        \
    X(SetPower, int32_t, (int32_t h, int32_t power))                                      \
    X(SetScanMode, int32_t, (int32_t h, int32_t scanMode))                                \
    X(SetBFOOffset, int32_t, (int32_t h, int32_t offset))                                 \
    X(SetIFShift, int32_t, (int32_t h, int32_t shift))                                    \
    X(SetAudioSource, int32_t, (int32_t h, int32_t source))                               \
    X(SetDSPSource, int32_t, (int32_t h, int32_t source))                                 \
    X(SetAGC, int32_t, (int32_t h, int32_t agc))                                          \
    X(SetIFGain, int32_t, (int32_t h, int32_t gain))                                      \
    X(GetAGC, int32_t, (int32_t h, int32_t which))                                        \
    X(GetIFGain, int32_t, (int32_t h, int32_t which))                                     \
    X(dspSendByte, int32_t, (int32_t h, int32_t value))                                   \
    X(dspReadByte, int32_t, (int32_t h, int32_t which))                                   \
    X(EnableRadioNotification, int32_t, (int32_t h, int32_t enable))                      \
    X(EnableAsyncMode, int32_t, (int32_t h, int32_t enable))                              \
    X(dspOpen, int32_t, (int32_t h, int32_t format, int32_t flags))                       \
    X(dspOutWrite, int32_t, (int32_t h, DspBufferHeader * header, int32_t headerSize))    \
    X(dspInAddBuffer, int32_t, (int32_t h, DspBufferHeader * header, int32_t headerSize)) \
    X(dspBufferDone, int32_t, (int32_t h, DspBufferHeader * header, int32_t headerSize))  \
    X(dspInOpen, int32_t, (int32_t h, int32_t format, KvNotifyTarget * target))           \
    X(dspOutOpen, int32_t, (int32_t h, int32_t format, KvNotifyTarget * target))          \
    X(GetRadioInfoModeList, void, (int32_t h, int32_t list, int32_t count))               \
    X(GetModeStringA, int32_t, (int32_t h, int32_t mode, int32_t text, int32_t size))     \
    X(GetModeStringW, int32_t, (int32_t h, int32_t mode, int32_t text, int32_t size))     \
    X(GetDmaStatus, int32_t, (int32_t h, int32_t a, int32_t b, int32_t c))                \
    X(OpenRadioCount, int32_t, (void))                                                    \
    X(LoadCalibrationData, void, (int32_t h))                                             \
    X(Is16bitRadio, void, (int32_t h))

#endif /* KVAPI_ENTRIES_H */
