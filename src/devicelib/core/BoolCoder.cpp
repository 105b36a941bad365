/*
 * Gives the field's position and width to CommandCoder and keeps the config for subclasses.
 */
#include "devicelib/core/BoolCoder.h"

BoolCoder::BoolCoder(CoderConfig_t config)
    : CommandCoder(config.initialWord, config.initialBit, config.bitsNum)
    , config(config)
{ }
