/*
 * Turns the PCB V03 model into one with a channel-group option and no state array, through record
 * and layout entries that the inherited registerMap reads.
 */
#include "devicelib/fpga/models/TavuKorvil_QuadAnalog_PCBV01_V05.h"

#include "devicelib/core/Measurement.h"

#include <utility>

TavuModelRecord_t TavuKorvil_QuadAnalog_PCBV01_V05::modelRecord()
{
    TavuModelRecord_t r = TavuKorvil_PCBV03_V04::modelRecord();
    r.bitstreamFileName = "Korvil_quad_analog_V08.bit";
    // With 0 states registerMap returns before the state fields; the reaction time field is added
    // earlier and stays.
    r.maxStateArrayStatesNum = 0;
    r.customOptionsNames = {"Interposer"};
    r.customOptionsDescriptions
        = {{"Ch 1, 5, 9, 13", "Ch 2, 6, 10, 14", "Ch 3, 7, 11, 15", "Ch 4, 8, 12, 16"}};
    // Group 0 is coded as 3, and 3 << 7 is 0x0180; with both reset bits that gives 0x0183, so
    // another default needs another word 0 below.
    r.customOptionsDefault = {0};
    // Group 0 is in the start image: word 0 bits 7 and 8 set.
    r.txDefaultWords = {{0, 0x0183}, {2, 1}, {13, 0x00F0}};
    return r;
}

TavuKorvilMapLayout_t TavuKorvil_QuadAnalog_PCBV01_V05::mapLayout()
{
    TavuKorvilMapLayout_t l = TavuKorvil_PCBV03_V04::mapLayout();
    l.interposer = true;
    return l;
}

TavuKorvil_QuadAnalog_PCBV01_V05::TavuKorvil_QuadAnalog_PCBV01_V05(std::string deviceId)
    : TavuKorvil_QuadAnalog_PCBV01_V05(std::move(deviceId), modelRecord(), mapLayout())
{ }

TavuKorvil_QuadAnalog_PCBV01_V05::TavuKorvil_QuadAnalog_PCBV01_V05(
    std::string deviceId, const TavuModelRecord_t& record, const TavuKorvilMapLayout_t& layout)
    : TavuKorvil_PCBV03_V04(std::move(deviceId), record, layout)
{ }
