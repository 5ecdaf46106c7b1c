// app/png_file: PNG output through libpng.
#include "app/png_file.h"

#include "app/stop_signals.h"
#include "platform/cpu_cores.h"
#include "platform/file_write.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace app {

namespace {

enum class Setting { Fast, Default };

void appendToMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void appendToFile(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<platform::WholeFileWrite*>(png_get_io_ptr(png));
    if (!platform::writeWholeFileBytes(*file, data, length)) png_error(png, "write failed");
}
void flushNothing(png_structp) {}
// libpng's own handlers print "libpng error: ..."; the caller's line says it once, with the reason.
[[noreturn]] void jumpOut(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// libpng reports errors by long jump; keep the jump inside this one function's
// frame. Into the file, or with file null into memory. False without a line:
// the caller says what failed (a failed write has its errno in the file).
bool writeRows(platform::WholeFileWrite* file, std::vector<uint8_t>* memory, int width, int height, int channels,
               const uint8_t* pixels, Setting setting) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOut, ignoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (file)
        png_set_write_fn(png, file, appendToFile, flushNothing);
    else
        png_set_write_fn(png, memory, appendToMemory, flushNothing);
    if (setting == Setting::Fast) {
        // One cheap filter (the default tries all five on every row and keeps
        // the best), and runs only: as fast as zlib's lowest levels, and on
        // rendered frames smaller than them.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(png, PngCompressionLevel);
        png_set_compression_strategy(png, Z_RLE);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + stride * static_cast<size_t>(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The fast setting's PNG in two halves encoded side by side. Each half's rows
// are Sub-filtered and deflated on their own, a row at a time (the second half
// starts a fresh raw stream; run-length matching never looks further back than
// one pixel), then put together as one zlib stream in one IDAT chunk: the same
// pixels in about the same size, in half the time on two cores. False when
// zlib fails; the file is then left to the caller to write another way.
struct EncodedHalves {
    std::vector<uint8_t> top, bottom; // the top half starts the zlib stream, the bottom one ends it
    uLong adler = 0;
};

bool encodeInHalves(int width, int height, int channels, const uint8_t* pixels, EncodedHalves& out) {
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const int split = height / 2;
    struct Half {
        int firstRow = 0, rows = 0;
        bool zlibHeader = false;
        std::vector<uint8_t>* deflated = nullptr;
        uLong adler = 0;
        size_t bytes = 0;
        bool ok = false;
    };
    auto encode = [&](Half& half) {
        std::vector<uint8_t> row(stride + 1);
        half.bytes = static_cast<size_t>(half.rows) * (stride + 1);
        half.adler = adler32(0, nullptr, 0);
        z_stream z{};
        if (deflateInit2(&z, PngCompressionLevel, Z_DEFLATED, half.zlibHeader ? 15 : -15, 8, Z_RLE) != Z_OK) return;
        std::vector<uint8_t>& deflated = *half.deflated;
        deflated.resize(deflateBound(&z, static_cast<uLong>(half.bytes)) + 16);
        z.next_out = deflated.data();
        z.avail_out = static_cast<uInt>(deflated.size());
        bool ok = true;
        for (int y = half.firstRow; y < half.firstRow + half.rows && ok; ++y) {
            const uint8_t* in = pixels + stride * static_cast<size_t>(y);
            row[0] = PNG_FILTER_VALUE_SUB;
            for (size_t i = 0; i < stride; ++i)
                row[i + 1] = static_cast<uint8_t>(in[i] - (i >= size_t(channels) ? in[i - size_t(channels)] : 0));
            half.adler = adler32(half.adler, row.data(), static_cast<uInt>(row.size()));
            z.next_in = row.data();
            z.avail_in = static_cast<uInt>(row.size());
            ok = deflate(&z, Z_NO_FLUSH) == Z_OK && z.avail_in == 0;
        }
        // The top half ends on a byte boundary without a last block; the bottom one ends the stream.
        if (ok) {
            const int result = deflate(&z, half.zlibHeader ? Z_SYNC_FLUSH : Z_FINISH);
            ok = half.zlibHeader ? result == Z_OK : result == Z_STREAM_END;
        }
        half.ok = ok;
        deflated.resize(z.total_out);
        deflateEnd(&z);
    };
    Half top, bottom;
    top.rows = split;
    top.zlibHeader = true;
    top.deflated = &out.top;
    bottom.firstRow = split;
    bottom.rows = height - split;
    bottom.deflated = &out.bottom;
    std::thread topThread(encode, std::ref(top));
    encode(bottom);
    topThread.join();
    if (!top.ok || !bottom.ok) return false;
    out.adler = adler32_combine(top.adler, bottom.adler, static_cast<z_off_t>(bottom.bytes));
    return true;
}

// The PNG of encodeInHalves into the file: signature, header, one IDAT chunk, end.
bool writeHalves(platform::WholeFileWrite& file, int width, int height, int channels, const EncodedHalves& halves) {
    bool ok = true;
    auto put = [&](const void* data, size_t length) { ok = ok && platform::writeWholeFileBytes(file, data, length); };
    auto put32 = [&](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        put(b, 4);
    };
    // One chunk of up to three pieces, its CRC over the type and all of them.
    auto chunk = [&](const char* type, std::initializer_list<std::pair<const uint8_t*, size_t>> pieces) {
        size_t length = 0;
        for (const auto& piece : pieces) length += piece.second;
        put32(static_cast<uint32_t>(length));
        put(type, 4);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        for (const auto& piece : pieces) {
            put(piece.first, piece.second);
            crc = crc32(crc, piece.first, static_cast<uInt>(piece.second));
        }
        put32(static_cast<uint32_t>(crc));
    };
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    put(signature, sizeof signature);
    const uint8_t header[13] = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                                uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
                                8, uint8_t(channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB), 0, 0, 0};
    chunk("IHDR", {{header, sizeof header}});
    const uLong a = halves.adler;
    const uint8_t trailer[4] = {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
    chunk("IDAT", {{halves.top.data(), halves.top.size()},
                   {halves.bottom.data(), halves.bottom.size()},
                   {trailer, sizeof trailer}});
    chunk("IEND", {});
    return ok;
}

// What became of the file at `path` when a write failed, for the end of its line.
const char* leftBehind(const platform::WholeFileWrite& file) {
    if (file.inPlace) return "";
    return file.replaces ? "; the file there is left as it was" : "; nothing written";
}

bool openForWriting(platform::WholeFileWrite& file, const char* path, bool durable) {
    if (platform::openWholeFile(file, path, durable)) return true;
    std::fprintf(stderr, "demoplay: %s: cannot open for writing: %s\n", path, std::strerror(file.error));
    return false;
}

// The line for a failed write: the system's reason when it was the file, else the encoder's.
void reportFailedWrite(const char* path, const platform::WholeFileWrite& file) {
    if (file.error)
        std::fprintf(stderr, "demoplay: %s: cannot write it: %s%s\n", path, std::strerror(file.error),
                     leftBehind(file));
    else
        std::fprintf(stderr, "demoplay: %s: PNG encoding failed%s\n", path, leftBehind(file));
}

// A single PNG (a capture, a screenshot), written whole. A stop signal
// received meanwhile (stop signals deferred by the caller) gives it up before
// it takes the target's place.
bool writeFile(const char* path, int width, int height, int channels, const uint8_t* pixels, Setting setting) {
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !pixels) {
        std::fprintf(stderr, "demoplay: %s: nothing to write (%dx%d, %d channels)\n", path, width, height, channels);
        return false;
    }
    platform::WholeFileWrite file;
    if (!openForWriting(file, path, true)) return false;
    bool ok = false;
    EncodedHalves halves;
    if (setting == Setting::Fast && height >= PngHalvesFromRows && platform::usableCores() > 1 &&
        encodeInHalves(width, height, channels, pixels, halves)) {
        ok = writeHalves(file, width, height, channels, halves);
    } else {
        ok = writeRows(&file, nullptr, width, height, channels, pixels, setting);
    }
    if (ok && stopSignal()) {
        platform::discardWholeFile(file);
        std::fprintf(stderr, "demoplay: %s: stopped by a signal before it was complete%s\n", path, leftBehind(file));
        return false;
    }
    if (!ok) {
        platform::discardWholeFile(file);
        reportFailedWrite(path, file);
        return false;
    }
    if (!platform::commitWholeFile(file)) {
        reportFailedWrite(path, file);
        return false;
    }
    return true;
}

// A PNG encoded in memory into its file, whole (a frame of a sequence: not
// synced one by one; the sequence is as long as the frames that made it).
bool writeEncoded(const char* path, const std::vector<uint8_t>& bytes) {
    platform::WholeFileWrite file;
    if (!openForWriting(file, path, false)) return false;
    if (!platform::writeWholeFileBytes(file, bytes.data(), bytes.size())) platform::discardWholeFile(file);
    if (file.error || !platform::commitWholeFile(file)) {
        // No half a picture in the sequence.
        std::fprintf(stderr, "demoplay: %s: could not be written whole: %s%s\n", path, std::strerror(file.error),
                     leftBehind(file));
        return false;
    }
    return true;
}

void writeQueued(PngSequence& s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        int next = -1;
        s.changed.wait(lock, [&] {
            next = -1;
            for (int i = 0; i < s.slotCount; ++i)
                if (s.slots[i].queued && (next < 0 || s.tickets[i] < s.tickets[next])) next = i;
            return next >= 0 || s.closing;
        });
        if (next < 0) return;
        PngSequence::Slot& slot = s.slots[static_cast<size_t>(next)];
        const uint64_t ticket = s.tickets[static_cast<size_t>(next)];
        slot.queued = false;
        lock.unlock();
        // Encoding, the long part, runs side by side; files are made in frame
        // order, and none after one that failed, as if written one by one.
        slot.encoded.clear();
        const bool encoded =
            writeRows(nullptr, &slot.encoded, s.width, s.height, s.channels, slot.pixels.data(), Setting::Fast);
        lock.lock();
        s.changed.wait(lock, [&] { return s.nextToFile == ticket; });
        bool ok = false;
        if (!s.failed) {
            lock.unlock();
            if (encoded)
                ok = writeEncoded(slot.path.c_str(), slot.encoded);
            else
                std::fprintf(stderr, "demoplay: %s: PNG encoding failed\n", slot.path.c_str());
            lock.lock();
            if (!ok) {
                s.failed = true;
                s.firstFailed = static_cast<int64_t>(ticket);
            }
        }
        ++s.nextToFile;
        slot.busy = false;
        s.changed.notify_all();
    }
}

} // namespace

bool writePng(const char* path, int width, int height, int channels, const uint8_t* pixels) {
    return writeFile(path, width, height, channels, pixels, Setting::Fast);
}

bool writePngDefault(const char* path, int width, int height, int channels, const uint8_t* pixels) {
    return writeFile(path, width, height, channels, pixels, Setting::Default);
}

int defaultPngWriterThreads() {
    const int cores = platform::usableCores();
    return std::clamp(cores - 1, 1, MaxPngWriterThreads);
}

void startPngSequence(PngSequence& s, int width, int height, int channels, int threads) {
    s.threadCount = std::clamp(threads, 1, MaxPngWriterThreads);
    // One frame rendering and one waiting per writer keeps every writer busy.
    s.slotCount = std::min(2 * s.threadCount, MaxPngSlots);
    s.width = width;
    s.height = height;
    s.channels = channels;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
    for (int i = 0; i < s.slotCount; ++i) {
        s.slots[static_cast<size_t>(i)].pixels.assign(bytes, 0);
        s.slots[static_cast<size_t>(i)].queued = s.slots[static_cast<size_t>(i)].busy = false;
    }
    s.reserved = -1;
    s.nextTicket = s.nextToFile = 0;
    s.firstFailed = -1;
    s.closing = s.failed = false;
    for (int i = 0; i < s.threadCount; ++i) s.writers[static_cast<size_t>(i)] = std::thread([&s] { writeQueued(s); });
}

uint8_t* reservePngFrame(PngSequence& s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    int free = -1;
    // A writer stuck on a stalled disk must not hold the render thread past a
    // stop signal: look for one between short waits.
    while (!s.changed.wait_for(lock, std::chrono::milliseconds(20), [&] {
        for (int i = 0; i < s.slotCount && free < 0; ++i)
            if (!s.slots[static_cast<size_t>(i)].busy) free = i;
        return free >= 0 || s.failed;
    }))
        if (stopSignal()) return nullptr;
    if (s.failed) return nullptr;
    s.slots[static_cast<size_t>(free)].busy = true;
    s.reserved = free;
    return s.slots[static_cast<size_t>(free)].pixels.data();
}

void commitPngFrame(PngSequence& s, const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.reserved < 0) return;
        const size_t i = static_cast<size_t>(s.reserved);
        s.slots[i].path = path;
        s.slots[i].queued = true;
        s.tickets[i] = s.nextTicket++;
        s.reserved = -1;
    }
    s.changed.notify_all();
}

bool finishPngSequence(PngSequence& s) {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.closing = true;
        // A reserved slot never committed is not written.
        if (s.reserved >= 0) s.slots[static_cast<size_t>(s.reserved)].busy = false;
        s.reserved = -1;
    }
    s.changed.notify_all();
    for (int i = 0; i < s.threadCount; ++i)
        if (s.writers[static_cast<size_t>(i)].joinable()) s.writers[static_cast<size_t>(i)].join();
    s.threadCount = 0;
    return !s.failed;
}

} // namespace app
