#ifndef TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENPELLIN_H
#define TAVU_TESTS_DEVICELIB_FPGA_MODELS_OPENPELLIN_H

// The two nanopore models opened up for tests, with their own start-up
// coders.

#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuPellin_SR7p5kHz_V01.h"
#include "devicelib/fpga/models/TavuPellin_V01.h"

#include <string>
#include <utility>

namespace tavu_test {

template <typename Model> class OpenPellinModel : public OpenFpgaModel<Model> {
public:
    explicit OpenPellinModel(std::string id = "SIMOK_T001")
        : OpenFpgaModel<Model>(std::move(id))
    { }

    using Model::startupStage1Coder;
    using Model::startupStage2Coder;
};

using OpenPellin = OpenPellinModel<TavuPellin_V01>;
using OpenPellin7p5 = OpenPellinModel<TavuPellin_SR7p5kHz_V01>;

} // namespace tavu_test

#endif
