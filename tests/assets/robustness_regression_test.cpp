// Inputs that once broke the asset readers, kept so they stay fixed.
#include "assets/image_decoder.h"
#include "assets/shader_programs.h"
#include "assets/textures.h"
#include "assets_test_support.h"
#include "support/gl_test.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A JPEG start with 0xFF fill bytes in front (the decoder skips them) and a
// Huffman table of 257 codes: the table check looked only at files starting
// FF D8, so the decoder overran its 257-entry size list.
TEST(ImageRegression, FillBytesBeforeTheStartMarkerDoNotHideAnOversizedHuffmanTable) {
    for (size_t fill : {1u, 2u, 5u}) {
        SCOPED_TRACE(fill);
        std::vector<unsigned char> jpeg(fill, 0xFF);
        const unsigned char start[] = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x13, 0x00};
        jpeg.insert(jpeg.end(), start, start + sizeof start);
        for (int i = 0; i < 16; ++i) jpeg.push_back(i < 15 ? 17 : 2); // 15 x 17 + 2 = 257 codes
        jpeg.resize(jpeg.size() + 257, 0);
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        assets::ImageInfo info;
        const char* reason = nullptr;
        EXPECT_FALSE(assets::probeImage(jpeg.data(), jpeg.size(), info, reason));
        EXPECT_STREQ(reason, "damaged JPEG (a Huffman table holds more than 256 codes)");
    }
}

// A JPEG whose scans use Huffman tables it never defines: the decoder took
// them from its context memory, so the same file decoded one way in a fresh
// process and another (failing, or reading past a table) after other images.
// It must decode alike whatever came before it.
TEST(ImageRegression, AJpegUsingTablesItNeverDefinesDecodesAlikeAfterOtherImages) {
    const std::string source = DEMOPLAY_SOURCE_DIR;
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    };
    struct Outcome {
        bool decoded = false;
        std::string reason;
        std::vector<unsigned char> pixels;
    };
    const auto decode = [](const std::vector<unsigned char>& bytes) {
        Outcome o;
        assets::ImageInfo info;
        const char* reason = "";
        unsigned char* pixels = nullptr;
        if (assets::probeImage(bytes.data(), bytes.size(), info, reason))
            pixels = assets::decodeImage(bytes.data(), bytes.size(), info, reason);
        o.reason = reason;
        if (pixels) {
            o.decoded = true;
            o.pixels.assign(pixels, pixels + size_t(info.width) * size_t(info.height) * size_t(info.channels));
            assets::freeImage(pixels);
        }
        return o;
    };
    const std::vector<unsigned char> finding =
        read(source + "/fuzz/findings/image/jpeg-scan-uses-tables-it-never-defines.jpg");
    ASSERT_FALSE(finding.empty());
    const Outcome first = decode(finding);
    std::vector<std::filesystem::path> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(source + "/fuzz/corpus/image")) corpus.push_back(entry);
    std::sort(corpus.begin(), corpus.end());
    for (const auto& path : corpus) decode(read(path));
    const Outcome again = decode(finding);
    EXPECT_EQ(again.decoded, first.decoded);
    EXPECT_EQ(again.reason, first.reason);
    EXPECT_TRUE(again.pixels == first.pixels) << "the pixels depend on the images decoded before";
}

class AssetsRegression : public testing_support::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        assets_test::loadEntryPoints();
    }
};

// 19 bytes of RLE TGA header promising 564 x 4608 pixels: decoding, rescaling
// and mipmapping pixels that are not there took seconds per file. Far too many
// pixels for the file's size are refused up front; a plain short file is not.
TEST_F(AssetsRegression, HeaderPromisingFarMorePixelsThanTheFileHoldsIsRefused) {
    const std::vector<unsigned char> hostile = {0x4c, 0x00, 0x0b, 0x00, 0x34, 0x02, 0x05, 0x12, 0x2b, 0x61,
                                                0xbd, 0x00, 0x34, 0x02, 0x00, 0x12, 0x20, 0xfb, 0x08};
    testing::internal::CaptureStderr();
    EXPECT_EQ(assets::loadTextureFromMemory(hostile.data(), hostile.size(), "rle.tga"), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "assets: rle.tga: image size far beyond what the file can hold; texture 0\n");

    // An uncompressed 64 x 64 TGA cut right after its header still loads (its pixels black).
    std::vector<unsigned char> shortFile(18, 0);
    shortFile[2] = 2;
    shortFile[12] = 64;
    shortFile[14] = 64;
    shortFile[16] = 24;
    testing::internal::CaptureStderr();
    GLuint texture = assets::loadTextureFromMemory(shortFile.data(), shortFile.size(), "short.tga");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(texture, 0u) << errors;
    glDeleteTextures(1, &texture);
}

// A PNG of side x side 1-bit grey pixels, all black but one row: with the
// filter bytes 0 too, deflate packs it near its limit of about 1032 to 1.
std::vector<unsigned char> oneBitPng(uint32_t side) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const char* type, const std::vector<unsigned char>& body) {
        const uint32_t length = uint32_t(body.size());
        for (int k = 3; k >= 0; --k) png.push_back(static_cast<unsigned char>(length >> (8 * k)));
        std::vector<unsigned char> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        png.insert(png.end(), typed.begin(), typed.end());
        const uLong crc = crc32(0, typed.data(), uInt(typed.size()));
        for (int k = 3; k >= 0; --k) png.push_back(static_cast<unsigned char>(crc >> (8 * k)));
    };
    std::vector<unsigned char> header;
    for (uint32_t v : {side, side})
        for (int k = 3; k >= 0; --k) header.push_back(static_cast<unsigned char>(v >> (8 * k)));
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, grey
    chunk("IHDR", header);
    const size_t row = 1 + side / 8;
    std::vector<unsigned char> raw(row * side, 0); // filter bytes: none
    std::memset(raw.data() + row * (side / 2) + 1, 0xFF, side / 8);
    uLongf packed = compressBound(uLong(raw.size()));
    std::vector<unsigned char> idat(packed);
    compress2(idat.data(), &packed, raw.data(), uLong(raw.size()), 9);
    idat.resize(packed);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return png;
}

// Valid 1-bit PNGs of 1024 x 1024 and more, mostly one colour, pack more
// than 4096 pixels into a byte of file and were refused as "far beyond what
// the file can hold"; a header claiming more than deflate can hold still is.
TEST_F(AssetsRegression, OneBitPngsMostlyOneColourLoad) {
    for (uint32_t side : {1024u, 2048u, 4096u}) {
        const std::vector<unsigned char> png = oneBitPng(side);
        ASSERT_GT(int64_t(side) * side, assets::MaxPixelsPerFileByte * int64_t(png.size())) << "the case that was refused";
        testing::internal::CaptureStderr();
        GLuint texture = assets::loadTextureFromMemory(png.data(), png.size(), "bits.png");
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(texture, 0u) << side << ": " << errors;
        EXPECT_EQ(errors, "") << side;
        glDeleteTextures(1, &texture);
    }
    // The same 200-byte file claiming 8192 x 4096 pixels: more than deflate can hold.
    std::vector<unsigned char> claim = oneBitPng(64);
    const unsigned char big[8] = {0, 0, 0x20, 0, 0, 0, 0x10, 0};
    std::memcpy(claim.data() + 16, big, 8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(assets::loadTextureFromMemory(claim.data(), claim.size(), "claim.png"), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("far beyond what the file can hold"), std::string::npos);
}

// The name splitter's lines (a name cut, a full table) did not say which file
// they were about.
TEST(UniformScanRegression, NameProblemsNameTheFile) {
    assets_test::ScratchFolder folder;
    std::string text = "uniform float " + std::string(40, 'n') + ";\nuniform vec4 ";
    for (int i = 0; i < 33; ++i) text += "u" + std::to_string(i) + (i < 32 ? "," : ";");
    text += "\nvoid main() {}\n";
    const std::string path = folder.write("long.frag", text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const assets::UniformTable table = assets::read_uniforms_from_shader(path.c_str(), assets::UniformTable{});
    const std::string errors = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(table.count, assets::MaxUniforms);
    EXPECT_EQ(errors, "assets: " + path + ": uniform name '" + std::string(40, 'n') + "' longer than 31 characters, cut\n" +
                          "assets: " + path + ": more than 32 uniforms in one program, 'u31' and later ones ignored\n");
}

// Mesa's shader cache knows a compile by its text alone: a vertex text once
// linked, then given as a fragment file, was taken as compiled for that stage
// too and the link read freed memory. Each stage now compiles its own text.
TEST_F(AssetsRegression, OneTextForBothStagesCompilesEachStageForItself) {
    const char* vertex = "uniform float time;\nvoid main(){ gl_Position = ftransform() * time; }\n";
    const char* fragment = "uniform float time;\nvoid main(){ gl_FragColor = vec4(time); }\n";
    assets_test::ScratchFolder folder;
    folder.write("v.vert", vertex);
    folder.write("f.frag", fragment);
    assets_test::WorkingFolder inside(folder.path());
    auto build = [](int slot, const char* vertexText, const char* fragmentText) {
        assets::ShaderProgram& p = assets::shaderPrograms[size_t(slot)];
        std::snprintf(p.vertexPath.data(), p.vertexPath.size(), "%s", "v.vert");
        std::snprintf(p.fragmentPath.data(), p.fragmentPath.size(), "%s", "f.frag");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        assets::setUP(vertexText, fragmentText, slot);
        const std::string errors = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        return errors;
    };
    auto status = [](GLuint object, bool program) {
        GLint value = GL_TRUE;
        if (program)
            render::glGetProgramiv(object, GL_LINK_STATUS, &value);
        else
            render::glGetShaderiv(object, GL_COMPILE_STATUS, &value);
        return value;
    };
    EXPECT_EQ(build(7, vertex, fragment), "");
    EXPECT_EQ(status(assets::shaderPrograms[7].program, true), GL_TRUE);

    const std::string errors = build(8, vertex, vertex);
    const assets::ShaderProgram& p = assets::shaderPrograms[8];
    EXPECT_EQ(status(p.vertexShader, false), GL_TRUE);
    EXPECT_EQ(status(p.fragmentShader, false), GL_FALSE);
    EXPECT_EQ(status(p.program, true), GL_FALSE);
    EXPECT_EQ(errors.rfind("assets: f.frag: fragment shader does not compile: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("assets: f.frag: program with v.vert does not link: "), std::string::npos) << errors;
}

} // namespace
