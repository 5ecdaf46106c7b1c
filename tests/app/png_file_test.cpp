// PNG output: the fast setting and the writer threads give back exactly the
// pixels given, a write that fails is reported and fails the sequence, and a
// picture that cannot be written whole (a full disk, a stop signal) leaves the
// file that was there as it was and says why.
#include "app/png_file.h"
#include "app/stop_signals.h"

#include <gtest/gtest.h>
#include <png.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes generated pictures to a temporary folder, decodes them with stb_image and compares the
// bytes, first for single files and then for sequences written by worker threads. A sequence is
// started, then for each frame a slot is reserved, filled and committed with its path, and finally
// it is finished, which tells whether the writes succeeded. Since pictures depend only on size and
// seed, the expected pixels can be made again after writing instead of being kept. The folder
// helper returns an empty string if the folder cannot be made.
std::string tempDir() {
    char pattern[] = "/tmp/png_file_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

// A picture with noise, gradients and flat areas, different for each seed.
std::vector<uint8_t> picture(int w, int h, int channels, unsigned seed) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * channels);
    unsigned state = seed * 2654435761u + 1;
    for (size_t i = 0; i < p.size(); ++i) {
        // The unsigned arithmetic wraps, so the sequence is the same on every run. The noise below
        // is taken from the top byte, because the low bits of such a generator repeat after short
        // periods.
        state = state * 1103515245u + 12345u;
        const size_t x = (i / channels) % w;
        // The left half is noise, which compresses badly, and the right half rises by one per
        // column. In a picture one pixel wide the left half is empty, so with seed 7 its bytes are
        // simply 7.
        p[i] = x < static_cast<size_t>(w) / 2 ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>(x + seed);
    }
    return p;
}

std::vector<uint8_t> decode(const std::string& path, int channels, int& w, int& h) {
    int c = 0;
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &c, channels);
    // An unreadable file gives an empty vector, which cannot equal any expected picture, so
    // callers need no separate check.
    if (!data) return {};
    std::vector<uint8_t> out(data, data + static_cast<size_t>(w) * h * channels);
    stbi_image_free(data);
    return out;
}

// Through libpng, which (unlike stb_image) checks every chunk's CRC and the
// zlib stream's checksum: a capture encoded in halves must pass both.
std::vector<uint8_t> decodeStrictly(const std::string& path, int channels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    return out;
}

// Small files through libpng in one piece; from PngHalvesFromRows rows (one
// pixel wide there, so each half's first filtered byte is its only one) in
// halves, odd sizes included.
TEST(PngFile, BothSettingsGiveBackThePixels) {
    const std::string dir = tempDir();
    for (int channels : {3, 4}) {
        for (const auto& size : {std::pair{1, 1}, std::pair{37, 5}, std::pair{320, 180},
                                 std::pair{1, app::PngHalvesFromRows}, std::pair{1281, 721}}) {
            const auto pixels = picture(size.first, size.second, channels, 7);
            for (bool fast : {true, false}) {
                const std::string path = dir + "/p.png";
                ASSERT_TRUE(fast ? app::writePng(path.c_str(), size.first, size.second, channels, pixels.data())
                                 : app::writePngDefault(path.c_str(), size.first, size.second, channels, pixels.data()));
                int w = 0, h = 0;
                EXPECT_EQ(decode(path, channels, w, h), pixels) << size.first << "x" << size.second << " fast " << fast;
                EXPECT_EQ(w, size.first);
                EXPECT_EQ(h, size.second);
                EXPECT_EQ(decodeStrictly(path, channels), pixels) << size.first << "x" << size.second;
                std::remove(path.c_str());
            }
        }
    }
    rmdir(dir.c_str());
}

TEST(PngFile, ASequenceWritesEveryFrameAsGiven) {
    const std::string dir = tempDir();
    constexpr int W = 64, H = 36, Frames = 40;
    // One thread writes the frames in turn, while three may finish them out of order; either way
    // each name must hold its own frame.
    for (int threads : {1, 3}) {
        app::PngSequence sequence;
        app::startPngSequence(sequence, W, H, 3, threads);
        for (int k = 0; k < Frames; ++k) {
            uint8_t* slot = app::reservePngFrame(sequence);
            ASSERT_NE(slot, nullptr);
            const auto pixels = picture(W, H, 3, static_cast<unsigned>(k));
            std::copy(pixels.begin(), pixels.end(), slot);
            app::commitPngFrame(sequence, dir + "/" + std::to_string(k) + ".png");
        }
        ASSERT_TRUE(app::finishPngSequence(sequence));
        EXPECT_TRUE(app::finishPngSequence(sequence)) << "a second finish is harmless";
        for (int k = 0; k < Frames; ++k) {
            const std::string path = dir + "/" + std::to_string(k) + ".png";
            int w = 0, h = 0;
            EXPECT_EQ(decode(path, 3, w, h), picture(W, H, 3, static_cast<unsigned>(k))) << path << " threads " << threads;
            std::remove(path.c_str());
        }
    }
    rmdir(dir.c_str());
}

// A frame whose name is taken by a folder cannot be written: its line names
// it, later reserves give no slot, the finish fails, and what is on disk is
// what writing the frames one by one and stopping there leaves: the frames
// before it whole, none after it (a file of a later name is left as it was).
TEST(PngFile, AFailedWriteEndsTheSequenceThere) {
    constexpr int W = 16, H = 9;
    for (int threads : {1, 4}) {
        const std::string dir = tempDir();
        // A folder in the place of frame 2 makes opening that file for writing fail, whatever
        // rights the user running the test has.
        ASSERT_EQ(mkdir((dir + "/2.png").c_str(), 0755), 0);
        {
            FILE* old = std::fopen((dir + "/6.png").c_str(), "wb");
            ASSERT_NE(old, nullptr);
            std::fputs("old", old);
            std::fclose(old);
        }
        app::PngSequence sequence;
        app::startPngSequence(sequence, W, H, 3, threads);
        testing::internal::CaptureStderr();
        int committed = 0;
        // The failure happens on a writer thread, so how many frames are accepted before a reserve
        // returns null varies from run to run. The pause in each round gives the writers time, and
        // 200 rounds is the bound at which the test counts as failed.
        for (int k = 0; k < 200; ++k) {
            uint8_t* slot = app::reservePngFrame(sequence);
            if (!slot) break;
            std::fill(slot, slot + W * H * 3, static_cast<uint8_t>(k));
            app::commitPngFrame(sequence, dir + "/" + std::to_string(k) + ".png");
            ++committed;
            usleep(1000);
        }
        EXPECT_FALSE(app::finishPngSequence(sequence));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(dir + "/2.png: cannot open for writing"), std::string::npos) << err;
        // The inner search finds the first tag and the outer one starts just after it, so finding
        // nothing means the message was not repeated.
        EXPECT_EQ(err.find("demoplay:", err.find("demoplay:") + 1), std::string::npos) << "one line only:\n" << err;
        EXPECT_LT(committed, 200) << "reserving stops once a write failed";
        EXPECT_EQ(sequence.firstFailed, 2);
        // The loop runs to at least 8 even if fewer frames were committed, so the old file at 6 is
        // looked at in every run. Number 2 itself is skipped because it is the folder.
        for (int k = 0; k < std::max(committed, 8); ++k) {
            const std::string path = dir + "/" + std::to_string(k) + ".png";
            int w = 0, h = 0;
            if (k < 2) {
                EXPECT_EQ(decode(path, 3, w, h), std::vector<uint8_t>(W * H * 3, static_cast<uint8_t>(k))) << path;
            } else if (k == 6) {
                EXPECT_EQ(std::filesystem::file_size(path), 3u) << "a later file is left alone";
            } else if (k != 2) {
                // With four threads a later frame may be finished before the failure of frame 2 is
                // known, and even then nothing of it may remain on disk.
                EXPECT_FALSE(std::filesystem::exists(path)) << path << " threads " << threads;
            }
        }
        // The folder still holds frames, the old file and the folder named 2.png, so a plain rmdir
        // would not remove it.
        std::filesystem::remove_all(dir);
    }
}

// ---- Writing whole --------------------------------------------------------------

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process (limits and signal handlers stay there) with
// its standard error into `err`; the child's status.
int inChild(const std::string& err, const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen(err.c_str(), "w", stderr)) _exit(126);
        setvbuf(stderr, nullptr, _IONBF, 0);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Too much noise to fit the small limits below (about 200 kB as PNG).
const std::vector<uint8_t> largePicture = picture(256, 256, 3, 3);
constexpr int LargeSide = 256;

// A good picture at dir/f.png, then a larger one that cannot be written over
// it: the good one stays byte for byte, nothing else is left in the folder,
// and the line names the file and the system's reason.
void expectTheGoodPictureStays(const std::string& dir, const std::string& why,
                               const std::function<bool(const std::string& path)>& failingWrite) {
    const std::string path = dir + "/f.png";
    const auto small = picture(8, 8, 3, 1);
    ASSERT_TRUE(app::writePng(path.c_str(), 8, 8, 3, small.data()));
    const std::string good = slurp(path);
    const std::string err = dir + "/../" + std::filesystem::path(dir).filename().string() + ".err";
    EXPECT_EQ(inChild(err, [&] { return failingWrite(path); }), 1);
    const std::string said = slurp(err);
    std::remove(err.c_str());
    EXPECT_NE(said.find("demoplay: " + path + ": " + why), std::string::npos) << said;
    EXPECT_NE(said.find("the file there is left as it was"), std::string::npos) << said;
    EXPECT_EQ(slurp(path), good);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"f.png"}) << "the temporary is gone";
}

TEST(PngFile, AFullDiskLeavesTheFileThereAsItWasAndSaysWhy) {
    const std::string dir = tempDir();
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
        const int error = errno;
        rmdir(dir.c_str());
        GTEST_SKIP() << "no tmpfs of 64 kB to fill: mount: " << std::strerror(error) << " (needs root)";
    }
    expectTheGoodPictureStays(dir, "cannot write it: No space left on device", [](const std::string& path) {
        return app::writePng(path.c_str(), LargeSide, LargeSide, 3, largePicture.data());
    });
    umount2(dir.c_str(), MNT_DETACH);
    rmdir(dir.c_str());
}

TEST(PngFile, AFileSizeLimitOrAStopSignalLeavesTheFileThereAsItWas) {
    struct Case {
        const char* name;
        const char* why;
        std::function<bool(const std::string&)> write;
    };
    const Case cases[] = {
        {"a file size limit (as a full disk, anywhere)", "cannot write it: File too large",
         [](const std::string& path) {
             signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{16 * 1024, 16 * 1024};
             setrlimit(RLIMIT_FSIZE, &limit);
             return app::writePng(path.c_str(), LargeSide, LargeSide, 3, largePicture.data());
         }},
        {"a stop signal during the write (a capture holds it meanwhile)", "stopped by a signal before it was complete",
         [](const std::string& path) {
             app::installStopSignals();
             app::deferStopSignals(true);
             raise(SIGTERM);
             return app::writePng(path.c_str(), LargeSide, LargeSide, 3, largePicture.data());
         }},
        {"the default setting in one piece", "cannot write it: File too large",
         [](const std::string& path) {
             signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{16 * 1024, 16 * 1024};
             setrlimit(RLIMIT_FSIZE, &limit);
             return app::writePngDefault(path.c_str(), LargeSide, LargeSide, 3, largePicture.data());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = tempDir();
        expectTheGoodPictureStays(dir, c.why, c.write);
        std::filesystem::remove_all(dir);
    }
}

// A device is written in place (nothing is made beside it), and its failure
// is said with the system's reason.
TEST(PngFile, ADeviceIsWrittenInPlaceWithItsReason) {
    const auto pixels = picture(64, 64, 3, 2);
    EXPECT_TRUE(app::writePng("/dev/null", 64, 64, 3, pixels.data()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app::writePng("/dev/full", 64, 64, 3, pixels.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "demoplay: /dev/full: cannot write it: No space left on device\n");
}

} // namespace
