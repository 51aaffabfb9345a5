// The inner loops every stage of the chain spends its time in, as one table
// of kernels per instruction set, chosen once at run time from what the CPU
// offers; KVAPI_DSP_KERNELS=portable forces the portable one (so that a
// machine with vector units can check that both give the same audio).
// Every slot of every table is always callable.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace kvchain {

// Phasors the rotator runs side by side: four vectors of four, so that the
// latency of one vector's update hides behind the others.
inline constexpr std::size_t RotatorLanes = 16;

struct ChainKernels {
    // Dot products of windows of complex samples with sets of real taps, for
    // a resampler's outputs:
    //   out[i] = sum over n < perSet of taps[2 (sets[i] perSet + n)] * samples[starts[i] + n]
    // for i < count; pairedTaps holds each tap twice in a row, so that it
    // lines up with the samples' re, im; perSet is a whole number of 4.
    void (*windowDots)(const float *pairedTaps, std::size_t perSet, const std::complex<float> *samples,
                       const std::uint32_t *starts, const std::uint32_t *sets, std::complex<float> *out,
                       std::size_t count) = nullptr;
    // A polyphase filter's outputs, each from every row:
    //   out[k] = sum over r < rowCount, m < perRow of taps[r * perRow + m] * rows[r * stride + k + m]
    // for k < count. Real samples, and complex samples with real taps.
    void (*polyphaseReal)(const float *taps, std::size_t perRow, std::size_t rowCount, const float *rows,
                          std::size_t stride, float *out, std::size_t count) = nullptr;
    void (*polyphaseComplex)(const float *taps, std::size_t perRow, std::size_t rowCount,
                             const std::complex<float> *rows, std::size_t stride, std::complex<float> *out,
                             std::size_t count) = nullptr;
    // out[n] = in[n] * phasor[n % RotatorLanes] * stride^(n / RotatorLanes)
    // for n < count (a whole number of RotatorLanes), with phasor[] advanced
    // to where the next call goes on. in and out may be the same samples.
    void (*rotate)(const std::complex<float> *in, std::complex<float> *out, std::size_t count,
                   std::complex<float> *phasor, std::complex<float> stride) = nullptr;
    // out[n] = atan2(im, re) * scale of x[n] times the conjugate of x[n - 1],
    // x[-1] being *previous, which becomes x[count - 1].
    void (*phaseSteps)(const std::complex<float> *x, float *out, std::size_t count, std::complex<float> *previous,
                       float scale) = nullptr;
};

enum class InstructionSet { Portable, Avx2Fma };

// Whether this CPU (and its operating system) runs that set.
bool supported(InstructionSet set);

// The kernels of that set; only for a supported one.
const ChainKernels &kernelsFor(InstructionSet set);

// The set the chain uses, decided on first use: the fastest supported one,
// unless KVAPI_DSP_KERNELS=portable asks for the portable one.
InstructionSet chosenInstructionSet();
const ChainKernels &chosenKernels();
const char *nameOf(InstructionSet set);

} // namespace kvchain
