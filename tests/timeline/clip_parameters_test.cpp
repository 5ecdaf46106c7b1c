// The clip parameter table: well formed, and the authoring guide's table is the
// one rendered from it.
#include "timeline/clip_parameters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "timeline/project_file.h"

using namespace timeline;

namespace {

// The guide's table as the code gives it: one row per kind, pairs as "a → b".
std::string renderGuideTable() {
    std::string out = "| kind | parameters |\n|---|---|\n";
    for (int32_t kind = 0; kind < ClipKindCount; ++kind) {
        out += "| " + std::to_string(kind) + " `" + clipKindName(kind) + "` | ";
        const auto params = clipParameters(kind);
        // A kind without parameters still gets a row, so the guide has to mention each kind; Quit
        // has its own wording.
        if (params.empty()) out += kind == static_cast<int32_t>(ClipKind::Quit) ? "none: ends the player" : "none";
        bool first = true;
        for (size_t i = 0; i < params.size(); ++i) {
            const ClipParameter& p = params[i];
            if (!first) out += ", ";
            first = false;
            if (p.role == ParameterRole::PairFrom) {
                // The increment consumes the PairTo entry, so a pair prints once, as "from → to"
                // with the meaning of its first half. This relies on pairs being whole, which the
                // test further down checks.
                const ClipParameter& to = params[++i];
                out += "`" + std::string(p.name) + "` → `" + to.name + "` (P" + std::to_string(p.index) + "→P" +
                       std::to_string(to.index) + ") " + p.meaning;
            } else {
                out += "`" + std::string(p.name) + "` (P" + std::to_string(p.index) + ") " + p.meaning;
            }
        }
        out += " |\n";
    }
    return out;
}

// Collects lines from the exact header up to the first blank line. If the file cannot be opened or
// the header differs by one character, the result is empty and the comparison fails.
std::string guideTable() {
    std::ifstream in(DEMOPLAY_SOURCE_DIR "/docs/authoring.md");
    std::string line, out;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line == "| kind | parameters |") inTable = true;
        if (inTable && line.empty()) break;
        if (inTable) out += line + "\n";
    }
    return out;
}

TEST(ClipParameters, TheGuideTableIsTheOneTheCodeRenders) {
    EXPECT_EQ(guideTable(), renderGuideTable()) << "paste this table into docs/authoring.md:\n" << renderGuideTable();
}

TEST(ClipParameters, NamesAreUniquePerKindIndicesAscendAndPairsAreWhole) {
    for (int32_t kind = 0; kind < ClipKindCount; ++kind) {
        std::set<std::string> names;
        // Starting at -1 lets index 0 pass; the strict comparison below also rules out one index
        // being used twice.
        int32_t last = -1;
        const auto params = clipParameters(kind);
        for (size_t i = 0; i < params.size(); ++i) {
            const ClipParameter& p = params[i];
            EXPECT_TRUE(names.insert(p.name).second) << clipKindName(kind) << ": " << p.name << " twice";
            EXPECT_GT(p.index, last) << clipKindName(kind) << ": " << p.name;
            last = p.index;
            if (p.role == ParameterRole::PairFrom) {
                // Stops the test before params[i + 1] is read past the end when a PairFrom comes
                // last.
                ASSERT_LT(i + 1, params.size());
                EXPECT_EQ(params[i + 1].role, ParameterRole::PairTo) << p.name;
                EXPECT_EQ(params[i + 1].index, p.index + 1) << p.name;
            }
            if (p.role == ParameterRole::PairTo) {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(params[i - 1].role, ParameterRole::PairFrom) << p.name;
            }
            // Addresses are compared, so both lookups must return the table's own entry and not
            // merely an equal one.
            EXPECT_EQ(findClipParameter(kind, p.name), &p);
            EXPECT_EQ(clipParameterAt(kind, p.index), &p);
        }
    }
    // Kinds just outside 0..ClipKindCount - 1 give an empty list.
    EXPECT_TRUE(clipParameters(ClipKindCount).empty());
    EXPECT_TRUE(clipParameters(-1).empty());
    // Fixed positions catch a renumbering that the order checks above would accept.
    EXPECT_EQ(findClipParameter(0, "fogEnd")->index, 9);
    EXPECT_EQ(findClipParameter(4, "target")->index, 17);
    EXPECT_EQ(findClipParameter(1, "scene"), nullptr);
}

} // namespace
