#include "fir_decimator.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace kvchain {
namespace {

// Input samples per block: 16 KiB of complex samples, well inside L1 with the rows' history.
constexpr std::size_t BlockInputs = 2048;
// Outputs in a whole number of the vector kernels' widest step (chain_kernels.cpp).
constexpr std::size_t OutputGrain = 64;

} // namespace

// With D = factor, M = perRow and h the taps padded to M * D, output k is
//   sum over j < M * D of h[j] x[k D - j].
// Row 0 holds x[i D], row r > 0 holds x[i D + r]. Written as a correlation
// over each row, row 0 contributes h[(M - 1 - m) D] x[(k - M + 1 + m) D] and
// row r contributes h[(M - 1 - m) D + D - r] x[(k - M + m) D + r], m < M: so
// row 0 keeps M - 1 samples of history and every other row M, and output k
// reads samples k .. k + M - 1 of every row.
template <class Sample>
FirDecimator<Sample>::FirDecimator(unsigned factor, std::span<const float> taps, const ChainKernels &kernels)
    : factor_(factor), taps_(taps.size()), kernels_(&kernels)
{
    if (factor == 0 || taps.empty())
        throw std::invalid_argument("a decimator needs a factor and taps");
    perRow_ = (taps_ + factor_ - 1) / factor_;
    blockOutputs_ = (BlockInputs / factor_ + OutputGrain - 1) / OutputGrain * OutputGrain;
    stride_ = perRow_ + blockOutputs_;
    rowTaps_.assign(perRow_ * factor_, 0.0f);
    const auto tap = [&](std::size_t j) { return j < taps_ ? taps[j] : 0.0f; };
    for (std::size_t m = 0; m < perRow_; ++m) {
        rowTaps_[m] = tap((perRow_ - 1 - m) * factor_);
        for (std::size_t r = 1; r < factor_; ++r)
            rowTaps_[r * perRow_ + m] = tap((perRow_ - 1 - m) * factor_ + factor_ - r);
    }
    rows_.assign(stride_ * factor_, Sample{});
}

template <class Sample> void FirDecimator<Sample>::execute(std::span<const Sample> input, std::span<Sample> output)
{
    assert(input.size() == output.size() * factor_);
    for (std::size_t done = 0; done < output.size(); done += blockOutputs_)
        executeBlock(input.data() + done * factor_, output.data() + done,
                     std::min(blockOutputs_, output.size() - done));
}

template <class Sample>
void FirDecimator<Sample>::executeBlock(const Sample *input, Sample *output, std::size_t outputs)
{
    Sample *rows = rows_.data();
    for (std::size_t r = 0; r < factor_; ++r) {
        Sample *row = rows + r * stride_ + perRow_ - (r == 0 ? 1 : 0);
        for (std::size_t i = 0; i < outputs; ++i)
            row[i] = input[i * factor_ + r];
    }
    if constexpr (std::is_same_v<Sample, float>)
        kernels_->polyphaseReal(rowTaps_.data(), perRow_, factor_, rows, stride_, output, outputs);
    else
        kernels_->polyphaseComplex(rowTaps_.data(), perRow_, factor_, rows, stride_, output, outputs);
    for (std::size_t r = 0; r < factor_; ++r) {
        Sample *row = rows + r * stride_;
        const std::size_t history = perRow_ - (r == 0 ? 1 : 0);
        std::copy(row + outputs, row + outputs + history, row);
    }
}

template class FirDecimator<float>;
template class FirDecimator<std::complex<float>>;

} // namespace kvchain
