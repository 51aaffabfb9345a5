// The small filters around the detectors: the receiver's AGC, FM emphasis
// and the DC block (after the AM envelope, or before an SDR's front end).
#pragma once

#include <complex>
#include <span>

namespace kvchain {

// Tracks the signal's power, rising fast and falling slowly as a receiver's
// AGC does, and divides it out so that the detector sees a steady level.
class Agc {
public:
    struct Timing {
        double attackSeconds = 0.1;
        double releaseSeconds = 0.1;
    };
    Agc(double rate, Timing timing, double initialPower);
    void apply(std::span<std::complex<float>> samples);

private:
    float attack_ = 0;
    float release_ = 0;
    float power_ = 0;
};

// De-emphasis: a one-pole low-pass with the time constant of the emphasis.
class DeEmphasis {
public:
    DeEmphasis(double rate, double timeConstantSeconds);
    void apply(std::span<float> samples);

private:
    float coefficient_ = 1;
    float state_ = 0;
};

// Pre-emphasis: the exact inverse of DeEmphasis at the same rate, so that the
// two cancel for the programme while de-emphasis still softens the noise.
class PreEmphasis {
public:
    PreEmphasis(double rate, double timeConstantSeconds);
    void apply(std::span<float> samples);

private:
    float coefficient_ = 1;
    float previous_ = 0;
};

// Removes a steady level: a one-pole high-pass at cornerHz. After the AM
// envelope, the carrier's level; on an SDR's complex samples, its DC spike.
template <class Sample> class BasicDcBlock {
public:
    BasicDcBlock(double rate, double cornerHz);
    void apply(std::span<Sample> samples);

private:
    float coefficient_ = 0;
    Sample mean_{};
    bool primed_ = false;
};
using DcBlock = BasicDcBlock<float>;
using IqDcBlock = BasicDcBlock<std::complex<float>>;
extern template class BasicDcBlock<float>;
extern template class BasicDcBlock<std::complex<float>>;

} // namespace kvchain
