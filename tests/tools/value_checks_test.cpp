// Which model record values draw nothing, kind by kind: the values at the
// edge of drawing something on both sides, and the one message for each.
#include "demotool/check_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct RecordCase {
    int kind;
    std::vector<float> params;
    const char* said; // "" when the record draws
};

TEST(RecordValues, EachShapeSaysTheValueThatLeavesNothingToDraw) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const RecordCase cases[] = {
        {0, {0, 2, 3}, ""},
        {0, {0, -2, 3}, ""}, // mirrored, still drawn
        {0, {0, 0, 3}, "width 0 draws nothing"},
        {0, {0, 2, nan}, "depth nan draws nothing"},
        {1, {0, 1, 0, 1}, ""}, // a flat box is a square
        {1, {0, 0, 0, 1}, "sizeX 0 and sizeY 0 draw nothing"},
        {1, {0, 1, 2e18f, 1}, "sizeY 2e+18 draws nothing"},
        {1, {0, 1, 1e18f, 1}, ""},
        {2, {0, 0, 1, 1, 8}, ""}, // a disc
        {2, {0, 1, 1, 1, 1.9f}, "segments 1.9 draws nothing"}, // one side: read as a whole 1
        {2, {0, 1, 1, 1, 2}, ""},
        {2, {0, 1, 0, 0, 8}, "radiusX 0 and radiusZ 0 draw nothing"},
        {3, {0, 0, 1, 6}, ""},
        {3, {0, 1, 1, 1}, "segments 1 draws nothing"},
        {3, {0, 1, 1, 1.5f}, ""},
        {3, {0, 1, 0, 6}, "radius 0 draws nothing"},
        {4, {0, 1, 1, 1, 8, 4}, ""},
        {4, {0, 1, 1, 1, 8, -1}, "rings -1 draws nothing"},
        {4, {0, 1, 1, 1, 8, 1}, "rings 1 draws nothing"}, // the two poles only
        {4, {0, 1, 1, 1, 1.5f, 1.5f}, ""},
        {4, {0, 1, 1, 1, 0, 4}, "segments 0 draws nothing"},
        {4, {0, 1, 0, 0, 8, 4}, "radiusY 0 and radiusZ 0 draw nothing"},
        {4, {0, inf, 1, 1, 8, 4}, "radiusX inf draws nothing"},
        {5, {0, 48, 16, 1.6f, 0.55f}, ""},
        {5, {0, 48, 16, 0, 0.55f}, ""}, // a spindle, still drawn
        {5, {0, -5, 16, 1.6f, 0.55f}, "rings -5 draws nothing"},
        {5, {0, 48, 0, 1.6f, 0.55f}, "segments 0 draws nothing"},
        {5, {0, 1, 16, 1.6f, 0.55f}, "rings 1 draws nothing"},
        {5, {0, 48, 1, 1.6f, 0.55f}, "segments 1 draws nothing"},
        {5, {0, 1.5f, 1.5f, 1.6f, 0.55f}, ""},
        {5, {0, 48, 16, 1.6f, 1e30f}, "tubeRadius 1e+30 draws nothing"},
        {5, {0, 48, 16, 1.6f, 0}, "tubeRadius 0 draws nothing"},
        {8, {0, 1, 0, 1}, ""},
        {8, {0, 0, 1, 0}, "x 0 and z 0 flatten the mesh to a line"},
        {8, {0, 1, 1, nan}, "z nan leaves the mesh nothing to draw"},
        {7, {0, 0, 0, 0}, ""},   // kinds that add no shape say nothing
        {99, {0, 0, 0, 0}, ""},  // nor do kinds that do nothing
        {5, {0}, "rings 0 draws nothing"}, // missing values read as 0
    };
    for (const RecordCase& c : cases) {
        models::E3DRecord record;
        record.kind = c.kind;
        record.n = static_cast<int32_t>(c.params.size());
        record.params = c.params;
        EXPECT_EQ(demotool::recordValueProblem(record), c.said) << "kind " << c.kind;
    }
}

} // namespace
