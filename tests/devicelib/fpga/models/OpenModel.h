#ifndef TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENMODEL_H
#define TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENMODEL_H

// Any FPGA-board model class opened up for tests: its register image, the
// messages it queues (taken by the test instead of a module), its coders and
// the steps of a connection that need no board. A ModelProbe is the same
// model seen without its class, so that one table of cases can run across
// several models.

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

// One message taken from the queue.
struct TakenMessage {
    uint16_t offsetWord = 0;
    std::vector<uint16_t> words;
    int32_t type = 0;
};

class ModelProbe {
public:
    virtual ~ModelProbe() = default;
    virtual MessageDispatcher& device() = 0;
    virtual const std::vector<uint16_t>& image() const = 0;
    // The messages queued since the last call, oldest first.
    virtual std::vector<TakenMessage> takeMessages() = 0;
    // The window of changed words that waits to be sent: [first, end),
    // empty when first >= end.
    virtual std::pair<uint16_t, uint16_t> pendingWindow() const = 0;
    // Buffers, channel data and the default configuration, no threads, the
    // configuration's messages taken: commands encode into the image and
    // queue.
    virtual void configure(tavu::ManualClock& clock) = 0;
    virtual void release() = 0;

    // The value of `bits` bits of the image from bit `bit` of word `word`.
    uint32_t field(uint16_t word, uint16_t bit, uint16_t bits) const
    {
        uint32_t value = 0;
        for (uint16_t i = 0; i < bits; ++i) {
            const uint32_t b = static_cast<uint32_t>(bit) + i;
            if ((image().at(word + b / 16) >> (b % 16)) & 1u) {
                value |= 1u << i;
            }
        }
        return value;
    }
};

template <class Model> class OpenModel : public Model, public ModelProbe {
public:
    explicit OpenModel(std::string id = "SIMOK_T000")
        : Model(std::move(id))
    { }
    ~OpenModel() override { this->deinitialize(); }

    MessageDispatcher& device() override { return *this; }
    const std::vector<uint16_t>& image() const override { return this->txWords; }
    std::vector<TakenMessage> takeMessages() override
    {
        taken_.clear();
        this->sendQueuedMessages();
        return std::move(taken_);
    }
    std::pair<uint16_t, uint16_t> pendingWindow() const override
    {
        return {this->txModifiedStartingWord, this->txModifiedEndingWord};
    }
    void configure(tavu::ManualClock& clock) override
    {
        this->allocateBuffers();
        this->createChannelData();
        clock.runDriven([&] { this->applyDefaultConfiguration(); });
        takeMessages();
    }
    void release() override { this->freeBuffers(); }

    using Model::allocateBuffers;
    using Model::bitstreamFileName;
    using Model::bootWaitSeconds;
    using Model::coders;
    using Model::freeBuffers;
    using Model::runResetSequence;
    using Model::rxTransferBytes;
    using Model::rxWordLengths;
    using Model::rxWordOffsets;
    using Model::txDataWords;
    using Model::txWords;

    using Model::liquidJunctionVoltageCoders;
    using Model::membraneCapTauValCompensationMultiCoders;
    using Model::pipetteCapCcValCompensationMultiCoders;
    using Model::pipetteCapValCompensationMultiCoders;
    using Model::protocolResetCoder;

protected:
    // The queued message goes to the test instead of a module.
    void sendQueuedMessage(uint32_t entryIdx) override
    {
        TakenMessage m;
        m.offsetWord = this->txMsgOffsetWord[entryIdx];
        m.words = this->txMsgBuffer[entryIdx];
        m.words.resize(this->txMsgLength[entryIdx]);
        m.type = this->txMsgTypes[entryIdx];
        taken_.push_back(std::move(m));
    }

private:
    std::vector<TakenMessage> taken_;
};

} // namespace tavu_test

#endif
