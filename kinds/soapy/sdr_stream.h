// The SDR under the receiver core: its IQ stream as the chain's baseband,
// on the core's worker. A tune asks the device for the mode's rate and a
// centre off the station, sets the gain and starts the stream; the
// baseband then mixes from where the device says it is, and between two
// blocks follows it when it moves by itself. Off, the stream is stopped.
#pragma once

#include "sdr_receiver.h"

#include "chain_kind.h"

namespace kvsoapy {

class SdrReceiver::Kind final : public kvreceiver::ChainKind {
public:
    explicit Kind(SdrReceiver &receiver) : receiver_(receiver) {}

    std::unique_ptr<kvreceiver::KindBaseband> openBaseband() override;
    void prepare(const kvreceiver::Tuning &tuning) override;

private:
    SdrReceiver &receiver_;
};

} // namespace kvsoapy
