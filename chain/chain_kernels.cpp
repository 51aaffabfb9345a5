#include "chain_kernels.h"

#include "fm_discriminator.h"
#include "library_settings.h"

#include <immintrin.h>

#include <cstring>
#include <numbers>

namespace kvchain {
namespace {

using Complex = std::complex<float>;

// The portable kernels keep several independent sums, as the vector ones
// do, so that neither waits on one chain of additions.

Complex portableRealByComplex(const float *pairedTaps, const Complex *samples, std::size_t count)
{
    const auto *interleaved = reinterpret_cast<const float *>(samples);
    float re[2] = {}, im[2] = {};
    std::size_t n = 0;
    for (; n + 2 <= count; n += 2)
        for (std::size_t lane = 0; lane < 2; ++lane) {
            re[lane] += pairedTaps[2 * (n + lane)] * interleaved[2 * (n + lane)];
            im[lane] += pairedTaps[2 * (n + lane) + 1] * interleaved[2 * (n + lane) + 1];
        }
    float sumRe = re[0] + re[1], sumIm = im[0] + im[1];
    for (; n < count; ++n) {
        sumRe += pairedTaps[2 * n] * interleaved[2 * n];
        sumIm += pairedTaps[2 * n + 1] * interleaved[2 * n + 1];
    }
    return {sumRe, sumIm};
}

void portableWindowDots(const float *pairedTaps, std::size_t perSet, const Complex *samples,
                        const std::uint32_t *starts, const std::uint32_t *sets, Complex *out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = portableRealByComplex(pairedTaps + 2 * sets[i] * perSet, samples + starts[i], perSet);
}

// Outputs outputs from each row; Floats is 1 for real samples, 2 for complex ones.
template <std::size_t Floats, std::size_t Outputs>
void portablePolyphaseBlock(const float *taps, std::size_t perRow, std::size_t rowCount, const float *rows,
                            std::size_t stride, float *out, std::size_t outputs)
{
    float sums[Outputs * Floats] = {};
    for (std::size_t r = 0; r < rowCount; ++r)
        for (std::size_t m = 0; m < perRow; ++m) {
            const float tap = taps[r * perRow + m];
            const float *x = rows + (r * stride + m) * Floats;
            for (std::size_t i = 0; i < Outputs * Floats; ++i)
                sums[i] += tap * x[i];
        }
    std::memcpy(out, sums, outputs * Floats * sizeof(float));
}

// Eight outputs at a time (a fixed count the compiler can lay out for SSE), then the rest one by one.
template <std::size_t Floats>
void portablePolyphase(const float *taps, std::size_t perRow, std::size_t rowCount, const float *rows,
                       std::size_t stride, float *out, std::size_t count)
{
    constexpr std::size_t Outputs = 8;
    std::size_t k = 0;
    for (; k + Outputs <= count; k += Outputs)
        portablePolyphaseBlock<Floats, Outputs>(taps, perRow, rowCount, rows + k * Floats, stride, out + k * Floats,
                                                Outputs);
    for (; k < count; ++k)
        portablePolyphaseBlock<Floats, 1>(taps, perRow, rowCount, rows + k * Floats, stride, out + k * Floats, 1);
}

void portablePolyphaseReal(const float *taps, std::size_t perRow, std::size_t rowCount, const float *rows,
                           std::size_t stride, float *out, std::size_t count)
{
    portablePolyphase<1>(taps, perRow, rowCount, rows, stride, out, count);
}

void portablePolyphaseComplex(const float *taps, std::size_t perRow, std::size_t rowCount, const Complex *rows,
                              std::size_t stride, Complex *out, std::size_t count)
{
    portablePolyphase<2>(taps, perRow, rowCount, reinterpret_cast<const float *>(rows), stride,
                         reinterpret_cast<float *>(out), count);
}

// Plain float arithmetic: std::complex's operator* checks for infinities on every product.
void portableRotate(const Complex *in, Complex *out, std::size_t count, Complex *phasor, Complex stride)
{
    constexpr std::size_t Lanes = RotatorLanes;
    float re[Lanes], im[Lanes];
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
        re[lane] = phasor[lane].real();
        im[lane] = phasor[lane].imag();
    }
    const float strideRe = stride.real(), strideIm = stride.imag();
    const auto *x = reinterpret_cast<const float *>(in);
    auto *y = reinterpret_cast<float *>(out);
    for (std::size_t base = 0; base < count; base += Lanes) {
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            const float xr = x[2 * (base + lane)], xi = x[2 * (base + lane) + 1];
            y[2 * (base + lane)] = xr * re[lane] - xi * im[lane];
            y[2 * (base + lane) + 1] = xr * im[lane] + xi * re[lane];
        }
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            const float r = re[lane] * strideRe - im[lane] * strideIm;
            im[lane] = re[lane] * strideIm + im[lane] * strideRe;
            re[lane] = r;
        }
    }
    for (std::size_t lane = 0; lane < Lanes; ++lane)
        phasor[lane] = {re[lane], im[lane]};
}

void portablePhaseSteps(const Complex *x, float *out, std::size_t count, Complex *previous, float scale)
{
    float previousRe = previous->real(), previousIm = previous->imag();
    for (std::size_t n = 0; n < count; ++n) {
        const float re = x[n].real(), im = x[n].imag();
        out[n] = fastAtan2(im * previousRe - re * previousIm, re * previousRe + im * previousIm) * scale;
        previousRe = re;
        previousIm = im;
    }
    *previous = {previousRe, previousIm};
}

// Four accumulators of eight floats hide the FMA's latency.
__attribute__((target("avx2,fma"))) __m256 fusedSum(const float *a, const float *b, std::size_t floats,
                                                    std::size_t &done)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    __m256 acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 32 <= floats; i += 32) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
        acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), acc2);
        acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), acc3);
    }
    for (; i + 8 <= floats; i += 8)
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    done = i;
    return _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
}

__attribute__((target("avx2,fma"))) Complex avx2RealByComplex(const float *pairedTaps, const Complex *samples,
                                                              std::size_t count)
{
    const auto *interleaved = reinterpret_cast<const float *>(samples);
    std::size_t done = 0;
    const __m256 sum8 = fusedSum(pairedTaps, interleaved, 2 * count, done);
    // Lanes alternate re, im: fold the eight into one pair.
    const __m128 sum4 = _mm_add_ps(_mm256_castps256_ps128(sum8), _mm256_extractf128_ps(sum8, 1));
    const __m128 sum2 = _mm_add_ps(sum4, _mm_movehl_ps(sum4, sum4));
    float re = _mm_cvtss_f32(sum2);
    float im = _mm_cvtss_f32(_mm_shuffle_ps(sum2, sum2, 1));
    for (std::size_t n = done / 2; n < count; ++n) {
        re += pairedTaps[2 * n] * interleaved[2 * n];
        im += pairedTaps[2 * n + 1] * interleaved[2 * n + 1];
    }
    return {re, im};
}

// The sum of two vectors of interleaved re, im as one re, im in the low two lanes.
__attribute__((target("avx2,fma"), always_inline)) inline __m128 foldedPair(__m256 a, __m256 b)
{
    const __m256 sum = _mm256_add_ps(a, b);
    const __m128 four = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
    return _mm_add_ps(four, _mm_movehl_ps(four, four));
}

// Two outputs at a time, two sums each: four chains of multiply-adds in flight.
__attribute__((target("avx2,fma"))) void avx2WindowDots(const float *pairedTaps, std::size_t perSet,
                                                        const Complex *samples, const std::uint32_t *starts,
                                                        const std::uint32_t *sets, Complex *out, std::size_t count)
{
    const auto *x = reinterpret_cast<const float *>(samples);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const float *h0 = pairedTaps + 2 * sets[i] * perSet, *x0 = x + 2 * starts[i];
        const float *h1 = pairedTaps + 2 * sets[i + 1] * perSet, *x1 = x + 2 * starts[i + 1];
        __m256 a0 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps();
        __m256 a1 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
        std::size_t f = 0;
        for (; f + 16 <= 2 * perSet; f += 16) {
            a0 = _mm256_fmadd_ps(_mm256_loadu_ps(h0 + f), _mm256_loadu_ps(x0 + f), a0);
            a1 = _mm256_fmadd_ps(_mm256_loadu_ps(h1 + f), _mm256_loadu_ps(x1 + f), a1);
            b0 = _mm256_fmadd_ps(_mm256_loadu_ps(h0 + f + 8), _mm256_loadu_ps(x0 + f + 8), b0);
            b1 = _mm256_fmadd_ps(_mm256_loadu_ps(h1 + f + 8), _mm256_loadu_ps(x1 + f + 8), b1);
        }
        if (f < 2 * perSet) {
            a0 = _mm256_fmadd_ps(_mm256_loadu_ps(h0 + f), _mm256_loadu_ps(x0 + f), a0);
            a1 = _mm256_fmadd_ps(_mm256_loadu_ps(h1 + f), _mm256_loadu_ps(x1 + f), a1);
        }
        const __m128 pair = _mm_movelh_ps(foldedPair(a0, b0), foldedPair(a1, b1));
        _mm_storeu_ps(reinterpret_cast<float *>(out + i), pair);
    }
    if (i < count)
        out[i] = avx2RealByComplex(pairedTaps + 2 * sets[i] * perSet, samples + starts[i], perSet);
}

// Vectors of outputs times one tap each: every multiply-add is useful work,
// and there is no sum across a vector's lanes. Blocks of Vectors vectors of
// outputs keep that many independent sums, enough to fill both FMA pipes.
template <std::size_t Vectors>
__attribute__((target("avx2,fma"), always_inline)) inline void
avx2PolyphaseBlock(const float *taps, std::size_t perRow, std::size_t rowCount, const float *rows,
                   std::size_t rowFloats, std::size_t floatsPerStep, float *out)
{
    // Unrolled, so that the sums live in registers.
    __m256 sums[Vectors];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < Vectors; ++v)
        sums[v] = _mm256_setzero_ps();
    for (std::size_t r = 0; r < rowCount; ++r) {
        const float *row = rows + r * rowFloats;
        const float *rowTaps = taps + r * perRow;
        for (std::size_t m = 0; m < perRow; ++m) {
            const __m256 tap = _mm256_broadcast_ss(rowTaps + m);
            const float *x = row + m * floatsPerStep;
#pragma GCC unroll 8
            for (std::size_t v = 0; v < Vectors; ++v)
                sums[v] = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x + 8 * v), sums[v]);
        }
    }
#pragma GCC unroll 8
    for (std::size_t v = 0; v < Vectors; ++v)
        _mm256_storeu_ps(out + 8 * v, sums[v]);
}

// Floats is 1 for real samples, 2 for complex ones (a vector holds 8 / Floats outputs).
template <std::size_t Floats>
__attribute__((target("avx2,fma"))) void avx2Polyphase(const float *taps, std::size_t perRow, std::size_t rowCount,
                                                       const float *rows, std::size_t stride, float *out,
                                                       std::size_t count)
{
    constexpr std::size_t PerVector = 8 / Floats;
    constexpr std::size_t Wide = 8; // vectors
    const std::size_t rowFloats = stride * Floats;
    std::size_t k = 0;
    for (; k + Wide * PerVector <= count; k += Wide * PerVector)
        avx2PolyphaseBlock<Wide>(taps, perRow, rowCount, rows + k * Floats, rowFloats, Floats, out + k * Floats);
    // The rest in narrower blocks: one vector alone waits on its own sum.
    if (k + 4 * PerVector <= count) {
        avx2PolyphaseBlock<4>(taps, perRow, rowCount, rows + k * Floats, rowFloats, Floats, out + k * Floats);
        k += 4 * PerVector;
    }
    if (k + 2 * PerVector <= count) {
        avx2PolyphaseBlock<2>(taps, perRow, rowCount, rows + k * Floats, rowFloats, Floats, out + k * Floats);
        k += 2 * PerVector;
    }
    if (k + PerVector <= count) {
        avx2PolyphaseBlock<1>(taps, perRow, rowCount, rows + k * Floats, rowFloats, Floats, out + k * Floats);
        k += PerVector;
    }
    if (k < count)
        portablePolyphase<Floats>(taps, perRow, rowCount, rows + k * Floats, stride, out + k * Floats, count - k);
}

__attribute__((target("avx2,fma"))) void avx2PolyphaseReal(const float *taps, std::size_t perRow, std::size_t rowCount,
                                                           const float *rows, std::size_t stride, float *out,
                                                           std::size_t count)
{
    avx2Polyphase<1>(taps, perRow, rowCount, rows, stride, out, count);
}

__attribute__((target("avx2,fma"))) void avx2PolyphaseComplex(const float *taps, std::size_t perRow,
                                                              std::size_t rowCount, const Complex *rows,
                                                              std::size_t stride, Complex *out, std::size_t count)
{
    avx2Polyphase<2>(taps, perRow, rowCount, reinterpret_cast<const float *>(rows), stride,
                     reinterpret_cast<float *>(out), count);
}

// a * b for four interleaved complex numbers in each.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 complexProduct(__m256 a, __m256 b)
{
    const __m256 swapped = _mm256_permute_ps(a, 0xB1); // im, re
    return _mm256_fmaddsub_ps(a, _mm256_moveldup_ps(b), _mm256_mul_ps(swapped, _mm256_movehdup_ps(b)));
}

__attribute__((target("avx2,fma"))) void avx2Rotate(const Complex *in, Complex *out, std::size_t count, Complex *phasor,
                                                    Complex stride)
{
    constexpr std::size_t Vectors = RotatorLanes / 4;
    const auto *x = reinterpret_cast<const float *>(in);
    auto *y = reinterpret_cast<float *>(out);
    auto *lanes = reinterpret_cast<float *>(phasor);
    __m256 phasors[Vectors];
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v)
        phasors[v] = _mm256_loadu_ps(lanes + 8 * v);
    const __m256 step = _mm256_setr_ps(stride.real(), stride.imag(), stride.real(), stride.imag(), stride.real(),
                                       stride.imag(), stride.real(), stride.imag());
    for (std::size_t n = 0; n < count; n += RotatorLanes) {
#pragma GCC unroll 4
        for (std::size_t v = 0; v < Vectors; ++v) {
            _mm256_storeu_ps(y + 2 * n + 8 * v, complexProduct(_mm256_loadu_ps(x + 2 * n + 8 * v), phasors[v]));
            phasors[v] = complexProduct(phasors[v], step);
        }
    }
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v)
        _mm256_storeu_ps(lanes + 8 * v, phasors[v]);
}

// fastAtan2 on eight lanes at once, the same polynomial and the same folds.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 avx2Atan2(__m256 y, __m256 x)
{
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 ax = _mm256_andnot_ps(signBit, x), ay = _mm256_andnot_ps(signBit, y);
    const __m256 larger = _mm256_max_ps(ax, ay), smaller = _mm256_min_ps(ax, ay);
    const __m256 positive = _mm256_cmp_ps(larger, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 t = _mm256_and_ps(_mm256_div_ps(smaller, larger), positive);
    const __m256 s = _mm256_mul_ps(t, t);
    __m256 polynomial = _mm256_set1_ps(AtanCoefficients[8]);
    for (int k = 7; k >= 0; --k)
        polynomial = _mm256_add_ps(_mm256_mul_ps(polynomial, s), _mm256_set1_ps(AtanCoefficients[k]));
    __m256 angle = _mm256_mul_ps(polynomial, t);
    const __m256 steep = _mm256_cmp_ps(ay, ax, _CMP_GT_OQ);
    angle = _mm256_blendv_ps(angle, _mm256_sub_ps(_mm256_set1_ps(std::numbers::pi_v<float> / 2), angle), steep);
    const __m256 behind = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ);
    angle = _mm256_blendv_ps(angle, _mm256_sub_ps(_mm256_set1_ps(std::numbers::pi_v<float>), angle), behind);
    return _mm256_or_ps(angle, _mm256_and_ps(signBit, y));
}

__attribute__((target("avx2,fma"))) void avx2PhaseSteps(const Complex *x, float *out, std::size_t count,
                                                        Complex *previous, float scale)
{
    const auto *in = reinterpret_cast<const float *>(x);
    const __m256 scales = _mm256_set1_ps(scale);
    std::size_t n = 0;
    if (count >= 8) {
        // The first eight take *previous before them; the rest the sample before each.
        float before[16];
        before[0] = previous->real();
        before[1] = previous->imag();
        std::memcpy(before + 2, in, 14 * sizeof(float));
        for (; n + 8 <= count; n += 8) {
            const float *earlier = n == 0 ? before : in + 2 * n - 2;
            const __m256 a0 = _mm256_loadu_ps(in + 2 * n), a1 = _mm256_loadu_ps(in + 2 * n + 8);
            const __m256 b0 = _mm256_loadu_ps(earlier), b1 = _mm256_loadu_ps(earlier + 8);
            // Split re and im, in sample order.
            const __m256 re =
                _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a0, a1, 0x88)), 0xD8));
            const __m256 im =
                _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a0, a1, 0xDD)), 0xD8));
            const __m256 pre =
                _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(b0, b1, 0x88)), 0xD8));
            const __m256 pim =
                _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(b0, b1, 0xDD)), 0xD8));
            // Both products rounded before they meet, as the complex product is.
            const __m256 cross = _mm256_sub_ps(_mm256_mul_ps(im, pre), _mm256_mul_ps(re, pim));
            const __m256 dot = _mm256_add_ps(_mm256_mul_ps(re, pre), _mm256_mul_ps(im, pim));
            _mm256_storeu_ps(out + n, _mm256_mul_ps(avx2Atan2(cross, dot), scales));
        }
        *previous = x[n - 1];
    }
    portablePhaseSteps(x + n, out + n, count - n, previous, scale);
}

constexpr ChainKernels PortableKernels{portableWindowDots, portablePolyphaseReal, portablePolyphaseComplex,
                                       portableRotate, portablePhaseSteps};
constexpr ChainKernels Avx2FmaKernels{avx2WindowDots, avx2PolyphaseReal, avx2PolyphaseComplex, avx2Rotate,
                                      avx2PhaseSteps};

InstructionSet chosen()
{
    if (kvlib::portableKernelsWanted())
        return InstructionSet::Portable;
    return supported(InstructionSet::Avx2Fma) ? InstructionSet::Avx2Fma : InstructionSet::Portable;
}

} // namespace

bool supported(InstructionSet set)
{
    switch (set) {
    case InstructionSet::Portable:
        return true;
    case InstructionSet::Avx2Fma:
        // Also false where the operating system does not save the AVX state.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }
    return false;
}

const ChainKernels &kernelsFor(InstructionSet set)
{
    return set == InstructionSet::Avx2Fma ? Avx2FmaKernels : PortableKernels;
}

InstructionSet chosenInstructionSet()
{
    static const InstructionSet set = [] {
        __builtin_cpu_init(); // may run before libgcc's own constructor has
        return chosen();
    }();
    return set;
}

namespace {
// Chosen as the object loads, on the thread that loads it, not on a
// receiver's worker: reading the environment there would race a host that sets its
// environment meanwhile, as a setenv may free the array getenv walks.
[[maybe_unused]] const InstructionSet ChosenAtLoad = chosenInstructionSet();
} // namespace

const ChainKernels &chosenKernels() { return kernelsFor(chosenInstructionSet()); }

const char *nameOf(InstructionSet set) { return set == InstructionSet::Avx2Fma ? "AVX2+FMA" : "portable"; }

} // namespace kvchain
