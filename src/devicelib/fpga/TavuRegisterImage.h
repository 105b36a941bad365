#ifndef TAVU_DEVICELIB_FPGA_TAVUREGISTERIMAGE_H
#define TAVU_DEVICELIB_FPGA_TAVUREGISTERIMAGE_H

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/fpga/TavuProtocolEncoder.h"

#include <cstdint>
#include <vector>

// The register image of an FPGA-board device: the 16-bit words the commands
// encode into, the window of words changed since the last message
// [startWord, endWord) (empty while startWord >= endWord), and the sizes the
// model gives: the image's words and the most words and registers one
// message carries.
//
// The model fills the sizes and the image while it is constructed; the
// commands encode and the device queues the window under its commandMutex.
// Owns no lock.
class TavuRegisterImage {
public:
    TavuRegisterImage() = default;
    TavuRegisterImage(const TavuRegisterImage&) = delete;
    TavuRegisterImage& operator=(const TavuRegisterImage&) = delete;

    std::vector<uint16_t>& words() { return words_; }
    uint16_t& startWord() { return startWord_; }
    uint16_t& endWord() { return endWord_; }
    uint16_t& dataWords() { return dataWords_; }
    uint16_t dataWords() const { return dataWords_; }
    uint16_t& maxWords() { return maxWords_; }
    uint16_t& maxRegisters() { return maxRegisters_; }
    // The words and the window, as the command parts encode into them.
    TavuProtocolEncoder::Image_t image() { return {words_, startWord_, endWord_}; }

    // Encodes through a coder, which widens the window over the words it
    // changes; the double coder answers the value it encoded.
    void encode(const BoolCoder* coder, uint32_t value)
    {
        coder->encode(value, words_, startWord_, endWord_);
    }
    double encode(const DoubleCoder* coder, double value)
    {
        return coder->encode(value, words_, startWord_, endWord_);
    }

    bool windowEmpty() const { return startWord_ >= endWord_; }
    // The window over the whole image (dataWords words).
    void changeAll()
    {
        startWord_ = 0;
        endWord_ = dataWords_;
    }
    // The window emptied, once its words are queued.
    void clearWindow()
    {
        startWord_ = dataWords_;
        endWord_ = 0;
    }

private:
    std::vector<uint16_t> words_;
    uint16_t startWord_ = 0;
    uint16_t endWord_ = 0;
    uint16_t dataWords_ = 0;
    uint16_t maxWords_ = 0;
    uint16_t maxRegisters_ = 0;
};

#endif
