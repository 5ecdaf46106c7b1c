// app/png_file: writes captured frames as PNG files (libpng), one at a time or
// as a sequence on writer threads while the next frame renders.
#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app {

// zlib level of every PNG written (with the Sub row filter and run-length
// matching only): frames are written once and read rarely, so a fast setting
// (files a little larger) beats the default's several times longer encoding.
inline constexpr int PngCompressionLevel = 2;
// A single PNG of at least this many rows (a capture) is encoded in two
// halves side by side; smaller ones, and sequences (already on writer
// threads), go through libpng in one piece.
inline constexpr int PngHalvesFromRows = 128;

// Writes width x height pixels of `channels` bytes each (3 = RGB, 4 = RGBA),
// rows top first. False, with one line on standard error naming the file, when
// it cannot be written.
bool writePng(const char* path, int width, int height, int channels, const uint8_t* pixels);

// As writePng, with libpng's default compression and filters: the reference the
// fast setting is measured against.
bool writePngDefault(const char* path, int width, int height, int channels, const uint8_t* pixels);

inline constexpr int MaxPngWriterThreads = 4;
inline constexpr int MaxPngSlots = 2 * MaxPngWriterThreads;

// Frames of one size written by writer threads. The caller renders into a
// reserved slot, then commits it with its file name; slots are made once, at
// start, never per frame. Frames are encoded side by side but their files
// are made in commit order, and none after one that failed: what is on disk
// is what writing them one by one, stopping at the first failure, leaves.
struct PngSequence {
    struct Slot {
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> encoded; // the PNG, before it goes to its file
        std::string path;
        bool queued = false;  // committed, not yet taken by a writer
        bool busy = false;    // reserved, queued or being written
    };
    std::array<Slot, MaxPngSlots> slots;
    std::array<std::thread, MaxPngWriterThreads> writers;
    int threadCount = 0;
    int slotCount = 0;
    int width = 0, height = 0, channels = 3;
    int reserved = -1;   // the slot handed out by the last reserve, until its commit
    uint64_t nextTicket = 0; // commit order, so writers take the oldest frame first
    uint64_t nextToFile = 0; // the ticket whose file is made next
    int64_t firstFailed = -1; // the ticket (frame of the sequence, from 0) whose write failed first
    std::array<uint64_t, MaxPngSlots> tickets{};
    std::mutex mutex;
    std::condition_variable changed;
    bool closing = false;
    bool failed = false; // a write failed: no more frames are taken
};

// Starts `threads` writers (1..MaxPngWriterThreads) for frames of width x height x channels.
void startPngSequence(PngSequence& sequence, int width, int height, int channels, int threads);
// The buffer the next frame goes into, once a slot is free; null once a write has failed.
uint8_t* reservePngFrame(PngSequence& sequence);
// Queues the reserved frame for writing to path.
void commitPngFrame(PngSequence& sequence, const std::string& path);
// Writes what is queued and stops the writers. False when any write failed
// (each failure has had its line on standard error). Safe to call twice.
bool finishPngSequence(PngSequence& sequence);
// Writer threads that leave the render thread its core: one fewer than the cores, 1 to MaxPngWriterThreads.
int defaultPngWriterThreads();

} // namespace app
