#include "receiver_rig.h"

namespace kvlib {
namespace {

class ReceiverRig final : public kvrigctl::RigTarget {
public:
    explicit ReceiverRig(std::shared_ptr<Receiver> receiver) : receiver_(std::move(receiver)) {}

    kvrigctl::RigFacts facts() const override
    {
        return {receiver_->lowestHz(), receiver_->highestHz(), receiver_->maxVolume(), receiver_->hasSignalStrength(),
                receiver_->hasRawSignalStrength()};
    }
    std::int64_t frequency() override { return receiver_->frequency(); }
    bool setFrequency(std::int64_t hz) override { return receiver_->setFrequency(hz); }
    std::int32_t mode() override { return receiver_->mode(); }
    bool setMode(std::int32_t code) override { return receiver_->setMode(code); }
    std::int32_t volume() override { return receiver_->volume(); }
    bool setVolume(std::int32_t volume) override { return receiver_->setVolume(volume); }
    bool power() override { return receiver_->power(); }
    bool setPower(bool on) override { return receiver_->setPower(on); }
    std::int32_t signalStrength() override { return receiver_->signalStrength(); }
    std::int32_t rawSignalStrength() override { return receiver_->rawSignalStrength(); }

private:
    const std::shared_ptr<Receiver> receiver_;
};

} // namespace

std::unique_ptr<kvrigctl::RigTarget> rigOf(std::shared_ptr<Receiver> receiver)
{
    return std::make_unique<ReceiverRig>(std::move(receiver));
}

} // namespace kvlib
