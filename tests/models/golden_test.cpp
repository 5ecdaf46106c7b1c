// Golden dumps: small recipes under tests/models/golden built by the player's
// builder (through demotool model compile and export) give exactly the meshes
// recorded beside them. After a deliberate change, rewrite them with
// tests/models/golden/regenerate.sh BUILD_DIR.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const std::string tool = std::string(DEMOPLAY_BINARY_DIR) + "/tools/demotool";
const std::string golden = std::string(DEMOPLAY_SOURCE_DIR) + "/tests/models/golden/";

std::string readFile(const std::string& p) {
    std::stringstream s;
    s << std::ifstream(p, std::ios::binary).rdbuf();
    return s.str();
}

} // namespace

TEST(GoldenModels, BuildsMatchTheRecordedExports) {
    for (const std::string name : {"shapes", "combine", "extrude"}) {
        SCOPED_TRACE(name);
        const std::string work = testing::TempDir();
        const std::string command = "cd '" + work + "' && '" + tool + "' model compile '" + golden + name +
                                    ".json' -o " + name + ".e3d && '" + tool + "' model export " + name +
                                    ".e3d --json golden_" + name + ".json";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string expected = readFile(golden + name + ".export.json");
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(readFile(work + "golden_" + name + ".json") == expected)
            << "differs from " << golden << name << ".export.json";
    }
}
