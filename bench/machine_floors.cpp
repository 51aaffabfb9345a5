#include "machine_floors.h"

#include <immintrin.h>
#include <time.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace kvbench {
namespace {

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Best of a few rounds: a shared machine only ever makes a round slower.
template <class Round> double bestPerSecond(double work, Round round)
{
    double best = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const double start = cpuSeconds();
        round();
        const double seconds = cpuSeconds() - start;
        if (seconds > 0 && work / seconds > best)
            best = work / seconds;
    }
    return best;
}

constexpr long FmaRounds = 20'000'000;
constexpr int Chains = 12; // more independent sums than the pipes' latency times their count

__attribute__((target("avx2,fma"))) float fmaPeak()
{
    __m256 sums[Chains];
    for (int c = 0; c < Chains; ++c)
        sums[c] = _mm256_set1_ps(static_cast<float>(c));
    const __m256 a = _mm256_set1_ps(0.999999f), b = _mm256_set1_ps(1e-7f);
    for (long i = 0; i < FmaRounds; ++i) {
#pragma GCC unroll 12
        for (int c = 0; c < Chains; ++c)
            sums[c] = _mm256_fmadd_ps(sums[c], a, b);
    }
    __m256 total = sums[0];
    for (int c = 1; c < Chains; ++c)
        total = _mm256_add_ps(total, sums[c]);
    float lanes[8];
    _mm256_storeu_ps(lanes, total);
    return lanes[0];
}

double copyBandwidth(std::size_t bytes)
{
    std::vector<char> from(bytes, 1), to(bytes);
    const std::size_t rounds = (std::size_t{1} << 31) / bytes;
    return bestPerSecond(static_cast<double>(bytes) * static_cast<double>(rounds), [&] {
        for (std::size_t i = 0; i < rounds; ++i) {
            std::memcpy(to.data(), from.data(), bytes);
            __asm__ volatile("" : : "r"(to.data()) : "memory");
        }
    });
}

} // namespace

MachineFloors measureMachineFloors()
{
    MachineFloors floors;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        volatile float sink = 0;
        floors.multiplyAddsPerSecond = bestPerSecond(8.0 * Chains * FmaRounds, [&] { sink = fmaPeak(); });
    }
    floors.l1BytesPerSecond = copyBandwidth(16 * 1024);
    floors.l2BytesPerSecond = copyBandwidth(256 * 1024);
    return floors;
}

} // namespace kvbench
