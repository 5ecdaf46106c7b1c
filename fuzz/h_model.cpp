// Harness: the .H number scanner and the slot set-up, then interpolation at
// frame positions inside, between and outside the animation.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "models/h_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::StderrCheck lines("fuzz.h");
    std::vector<float> values;
    models::parseHText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.h", values);
    if (models::setupHModel(0, values, "fuzz.h")) {
        models::HModel& model = models::hModels[0];
        const float frames = float(model.frameCount);
        const float positions[] = {-1.0f, 0.0f, 0.5f, frames - 1.0f, frames - 0.25f, frames + 3.0f,
                                   std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
        for (float position : positions) {
            models::interpolateHModel(model, position, 0);
            models::interpolateHModel(model, position, 1);
        }
    }
    models::clearHModel(0);
    return 0;
}
