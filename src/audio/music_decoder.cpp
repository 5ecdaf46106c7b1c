// Music decoder over libsndfile (sampled files) and libopenmpt (tracker modules).
#include "audio/music_decoder.h"

#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace audio {

namespace {

// Extra source frames the resampling window holds beside one chunk: the cubic
// needs one frame before and two after the output position.
constexpr int32_t WindowSlackFrames = 8;
constexpr int32_t MpegPrerollFrames = 16 * 1152;
// An estimated MP3 length may be this share (1/50) too long without the file being cut.
constexpr int64_t MpegLengthSlack = 50;
// A module seek this far forward or less decodes forward instead of seeking.
constexpr int64_t ModuleDecodeForwardFrames = 2 * MusicSampleRate;

// Stores a reason for the one log line; a trailing full stop is dropped, the line goes on.
void writeReason(char* reason, size_t size, const char* text) {
    if (size == 0) return;
    std::snprintf(reason, size, "%s", text);
    const size_t length = std::strlen(reason);
    if (length > 0 && reason[length - 1] == '.') reason[length - 1] = '\0';
}

int16_t toSample(float value) {
    const long scaled = std::lrint(static_cast<double>(value) * 32768.0);
    return static_cast<int16_t>(std::clamp<long>(scaled, -32768, 32767));
}

// Mono plays on both sides; more than two channels keep the first two.
void takeStereo(const float* source, int32_t channels, int32_t frames, float* stereo) {
    for (int32_t i = 0; i < frames; ++i) {
        const float* frame = source + static_cast<size_t>(i) * channels;
        stereo[2 * i] = frame[0];
        stereo[2 * i + 1] = channels > 1 ? frame[1] : frame[0];
    }
}

float catmullRom(float p0, float p1, float p2, float p3, float t) {
    return p1 + 0.5f * t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
}

SNDFILE* sndfileOf(const MusicDecoder& decoder) { return reinterpret_cast<SNDFILE*>(decoder.file); }

bool usableRate(long rate) { return rate >= MinSourceRate && rate <= MaxSourceRate; }

// Output frames of a source length; -1 (unknown) when it would not fit.
int64_t outputFrames(int64_t sourceFrames, int64_t rate) {
    if (sourceFrames < 0 || sourceFrames > INT64_MAX / MusicSampleRate - rate) return -1;
    return (sourceFrames * MusicSampleRate + rate - 1) / rate;
}

// Whole milliseconds, as the length line gives them.
double framesToMs(int64_t frames, int64_t rate) { return std::floor(static_cast<double>(frames) * 1000.0 / static_cast<double>(rate)); }

// An Ogg stream whose last page lacks the end-of-stream flag was cut short
// (bytes after the last page, a byte appended say, do not count).
bool oggCutShort(const char* path) {
    FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    constexpr long Tail = 65536 + 27;  // a page is at most 65307 bytes
    std::vector<unsigned char> tail(Tail);
    long size = 0;
    if (std::fseek(in, 0, SEEK_END) == 0) size = std::ftell(in);
    const long from = std::max(0L, size - Tail);
    size_t got = 0;
    if (size > 0 && std::fseek(in, from, SEEK_SET) == 0) got = std::fread(tail.data(), 1, tail.size(), in);
    std::fclose(in);
    for (size_t k = got >= 6 ? got - 6 : 0; got >= 6; --k) {
        if (std::memcmp(tail.data() + k, "OggS", 4) == 0 && tail[k + 4] == 0) return (tail[k + 5] & 0x04) == 0;
        if (k == 0) break;
    }
    return false;
}

// Source frames a fresh decode of path gives, up to limit; -1 when the limit came first.
int64_t countSourceFrames(const char* path, int64_t limit) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) return 0;
    std::vector<float> buffer(static_cast<size_t>(DecodeChunkFrames) * static_cast<size_t>(std::max(info.channels, 1)));
    int64_t total = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, buffer.data(), DecodeChunkFrames);
        if (got <= 0) break;
        total += got;
        if (total > limit) {
            total = -1;
            break;
        }
    }
    sf_close(file);
    return total;
}

void allocateBuffers(MusicDecoder& decoder) {
    decoder.readBuffer.assign(static_cast<size_t>(DecodeChunkFrames) * decoder.sourceChannels, 0.0f);
    decoder.stereoBuffer.assign(static_cast<size_t>(DecodeChunkFrames) * 2, 0.0f);
    decoder.window.assign(static_cast<size_t>(DecodeChunkFrames + WindowSlackFrames) * 2, 0.0f);
}

// Ogg Vorbis through libvorbisfile, whose seeks are sample-exact from any state.
// False (and nothing kept) when the file is no Vorbis stream.
bool openVorbisFile(MusicDecoder& decoder, const char* path, char* reason, size_t reasonSize) {
    auto* vorbis = new OggVorbis_File{};
    if (ov_fopen(path, vorbis) != 0) {
        delete vorbis;
        return false;
    }
    const vorbis_info* info = ov_info(vorbis, -1);
    const ogg_int64_t frames = ov_pcm_total(vorbis, -1);
    char text[96] = {};
    if (!info || info->channels <= 0 || info->channels > MaxSourceChannels) {
        std::snprintf(text, sizeof text, "unusable Vorbis stream header");
    } else if (!usableRate(info->rate)) {
        std::snprintf(text, sizeof text, "sample rate %ld Hz: a sound file's rate lies within %d Hz to %d kHz",
                      info->rate, MinSourceRate, MaxSourceRate / 1000);
    } else if (frames <= 0) {
        std::snprintf(text, sizeof text, "no sound in the file");
    } else {
        decoder.kind = DecoderKind::VorbisFile;
        decoder.vorbis = vorbis;
        decoder.sourceRate = static_cast<int32_t>(info->rate);
        decoder.sourceChannels = info->channels;
        decoder.sourceFrames = frames;
        decoder.lengthFrames = outputFrames(frames, info->rate);
        allocateBuffers(decoder);
        std::snprintf(decoder.formatName, sizeof decoder.formatName, "Ogg Vorbis");
        if (oggCutShort(path))
            std::snprintf(decoder.note, sizeof decoder.note, "the file is cut short: its last page does not end the stream");
        return true;
    }
    ov_clear(vorbis);
    delete vorbis;
    writeReason(reason, reasonSize, text);
    return false;
}

// Reads up to `frames` source frames as stereo floats; fewer only at the end.
int32_t readSourceStereo(MusicDecoder& decoder, float* stereo, int32_t frames) {
    if (decoder.kind == DecoderKind::SampledFile) {
        const sf_count_t got = sf_readf_float(sndfileOf(decoder), decoder.readBuffer.data(), frames);
        const int32_t count = got > 0 ? static_cast<int32_t>(got) : 0;
        takeStereo(decoder.readBuffer.data(), decoder.sourceChannels, count, stereo);
        return count;
    }
    int32_t done = 0;
    while (done < frames) {
        float** planes = nullptr;
        int section = 0;
        const long got = ov_read_float(decoder.vorbis, &planes, frames - done, &section);
        if (got == OV_HOLE) continue;  // a gap in the data: the stream goes on after it
        if (got <= 0) break;
        const vorbis_info* info = ov_info(decoder.vorbis, section);
        const bool mono = !info || info->channels < 2;
        for (long i = 0; i < got; ++i) {
            stereo[2 * (done + i)] = planes[0][i];
            stereo[2 * (done + i) + 1] = mono ? planes[0][i] : planes[1][i];
        }
        done += static_cast<int32_t>(got);
    }
    return done;
}

bool seekSource(MusicDecoder& decoder, int64_t sourceFrame) {
    if (decoder.kind == DecoderKind::VorbisFile) return ov_pcm_seek(decoder.vorbis, sourceFrame) == 0;
    const int64_t start = std::max<int64_t>(0, sourceFrame - decoder.prerollFrames);
    if (sf_seek(sndfileOf(decoder), start, SEEK_SET) < 0) return false;
    for (int64_t skip = sourceFrame - start; skip > 0;) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(skip, DecodeChunkFrames));
        const int32_t got = readSourceStereo(decoder, decoder.stereoBuffer.data(), want);
        if (got < want) return false;
        skip -= got;
    }
    return true;
}

bool openSampledFile(MusicDecoder& decoder, const char* path, char* reason, size_t reasonSize, int* sndfileError) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        *sndfileError = sf_error(nullptr);
        writeReason(reason, reasonSize, sf_strerror(nullptr));
        return false;
    }
    char text[128];
    char note[DecoderNoteSize] = {};
    int64_t frames = info.frames;
    bool ok = false;
    if (info.samplerate <= 0 || info.channels <= 0) {
        std::snprintf(text, sizeof text, "bad header (%d Hz, %d channels)", info.samplerate, info.channels);
    } else if (!usableRate(info.samplerate)) {
        std::snprintf(text, sizeof text, "sample rate %d Hz: a sound file's rate lies within %d Hz to %d kHz",
                      info.samplerate, MinSourceRate, MaxSourceRate / 1000);
    } else if (info.channels > MaxSourceChannels) {
        std::snprintf(text, sizeof text, "%d channels, at most %d are read", info.channels, MaxSourceChannels);
    } else if (info.frames <= 0) {
        std::snprintf(text, sizeof text, "no sound in the file");
    } else {
        ok = true;
        const int64_t limit = MaxMeasuredSeconds * info.samplerate;
        bool probed = false;
        if (info.frames == SF_COUNT_MAX) {
            // The stream gives no length (an Opus file cut short, or with bytes after its end).
            frames = countSourceFrames(path, limit);
            probed = true;
            if (frames > 0)
                std::snprintf(note, sizeof note, "the file gives no length; decoding it found %.0f ms",
                              framesToMs(frames, info.samplerate));
            else if (frames < 0)
                std::snprintf(note, sizeof note, "the file gives no length; it plays to its end");
        } else {
            // The header's length holds only if the last frame decodes; a file cut
            // short is measured, and a failed seek leaves libsndfile's decoder unusable.
            std::vector<float> one(static_cast<size_t>(info.channels));
            probed = true;
            if (sf_seek(file, info.frames - 1, SEEK_SET) < 0 || sf_readf_float(file, one.data(), 1) != 1) {
                frames = countSourceFrames(path, limit);
                // An MP3 without a frame index gives a length estimated from its bit
                // rate: a little off is no cut.
                const bool estimated = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
                if (frames >= 0 && !(estimated && frames >= info.frames - info.frames / MpegLengthSlack))
                    std::snprintf(note, sizeof note, "the file is cut short: it ends at %.0f ms of the %.0f ms its "
                                  "header gives", framesToMs(frames, info.samplerate),
                                  framesToMs(info.frames, info.samplerate));
            }
        }
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && oggCutShort(path) && frames != 0)
            std::snprintf(note, sizeof note, "the file is cut short: its last page does not end the stream");
        if (frames == 0) {
            ok = false;
            std::snprintf(text, sizeof text, "no sound decodes from the file (cut short or damaged)");
        } else if (probed) {
            sf_close(file);
            file = sf_open(path, SFM_READ, &info);
            if (!file) {
                ok = false;
                std::snprintf(text, sizeof text, "could not be opened again: %s", sf_strerror(nullptr));
            }
        }
    }
    if (ok) {
        decoder.kind = DecoderKind::SampledFile;
        decoder.file = reinterpret_cast<sf_private_tag*>(file);
        decoder.sourceRate = info.samplerate;
        decoder.sourceChannels = info.channels;
        decoder.sourceFrames = frames;
        decoder.lengthFrames = outputFrames(frames, info.samplerate);
        std::snprintf(decoder.note, sizeof decoder.note, "%s", note);
        allocateBuffers(decoder);
        // An MP3 frame may draw on bytes of up to about five frames before it (the bit
        // reservoir at low bit rates): decoding from well ahead of a seek target primes
        // the decoder, so the samples match a decode from the start.
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) decoder.prerollFrames = MpegPrerollFrames;
        SF_FORMAT_INFO format{};
        format.format = info.format & SF_FORMAT_TYPEMASK;
        if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 && format.name)
            std::snprintf(decoder.formatName, sizeof decoder.formatName, "%s", format.name);
        else
            std::snprintf(decoder.formatName, sizeof decoder.formatName, "sampled file");
        return true;
    }
    if (file) sf_close(file);
    writeReason(reason, reasonSize, text);
    *sndfileError = -1;
    return false;
}

openmpt_module* createModule(const std::vector<unsigned char>& bytes) {
    const openmpt_module_initial_ctl controls[] = {
        {"seek.sync_samples", "1"},  // notes already sounding keep sounding after a seek
        {"play.at_end", "stop"},     // the song ends where its duration says, no fade
        {"dither", "0"},             // no random dither: two renders of a range are the same samples
        {nullptr, nullptr},
    };
    int error = 0;
    const char* message = nullptr;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                                nullptr, openmpt_error_func_ignore, nullptr, &error,
                                                                &message, controls);
    if (message) openmpt_free_string(message);
    return module;
}

// Seconds of a module rendered at open to tell a silent one (its sample data
// cut off, say) from one that plays.
constexpr double SilenceProbeSeconds = 30.0;

bool modulePlaysSilent(const std::vector<unsigned char>& bytes, double seconds) {
    openmpt_module* probe = createModule(bytes);
    if (!probe) return false;
    int16_t scratch[2 * DecodeChunkFrames];
    int64_t left = std::llround(std::min(seconds, SilenceProbeSeconds) * MusicSampleRate);
    bool silent = true;
    while (silent && left > 0) {
        const size_t got = openmpt_module_read_interleaved_stereo(
            probe, MusicSampleRate, static_cast<size_t>(std::min<int64_t>(left, DecodeChunkFrames)), scratch);
        if (got == 0) break;
        for (size_t k = 0; k < 2 * got; ++k) silent = silent && scratch[k] == 0;
        left -= static_cast<int64_t>(got);
    }
    openmpt_module_destroy(probe);
    return silent;
}

bool openTrackerModule(MusicDecoder& decoder, const char* path, int64_t size) {
    if (size > MaxModuleFileBytes) return false;
    FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
    std::fclose(in);
    bytes.resize(got);
    openmpt_module* module = createModule(bytes);
    if (!module) return false;
    decoder.kind = DecoderKind::TrackerModule;
    decoder.module = module;
    decoder.moduleChunk.assign(2 * static_cast<size_t>(DecodeChunkFrames), 0);
    decoder.sourceRate = MusicSampleRate;
    decoder.sourceChannels = 2;
    const double seconds = openmpt_module_get_duration_seconds(module);
    decoder.lengthFrames = seconds > 0.0 ? std::llround(seconds * MusicSampleRate) : -1;
    const char* type = openmpt_module_get_metadata(module, "type_long");
    std::snprintf(decoder.formatName, sizeof decoder.formatName, "%s", type && *type ? type : "tracker module");
    if (type) openmpt_free_string(type);
    if (seconds > 0.0 && modulePlaysSilent(bytes, seconds))
        std::snprintf(decoder.note, sizeof decoder.note, "it plays silent for its first %.0f s: the file may be cut "
                      "short or damaged", std::min(seconds, SilenceProbeSeconds));
    return true;
}

enum class SampledMagic { None, Container, MpegSync };

// Sampled files are handed to libsndfile only when they start like a format it
// reads: its last-resort MPEG probe would otherwise print notes of its own about
// every unknown file.
SampledMagic sampledMagic(const unsigned char* head) {
    static const char* const containers[] = {"RIFF", "RIFX", "RF64", "riff", "FORM", "fLaC", "OggS", ".snd",
                                              "dns.", "caff", "ID3",  "Crea", "NIST"};
    for (const char* tag : containers)
        if (std::memcmp(head, tag, std::strlen(tag)) == 0) return SampledMagic::Container;
    if (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return SampledMagic::MpegSync;
    return SampledMagic::None;
}

// Sampled file at MusicSampleRate: frames pass through unchanged.
int32_t readDirect(MusicDecoder& decoder, int16_t* stereo, int32_t frames) {
    int32_t done = 0;
    while (done < frames && !decoder.ended) {
        const int32_t want = std::min(frames - done, DecodeChunkFrames);
        const int32_t count = readSourceStereo(decoder, decoder.stereoBuffer.data(), want);
        for (int32_t i = 0; i < 2 * count; ++i) stereo[2 * done + i] = toSample(decoder.stereoBuffer[size_t(i)]);
        done += count;
        if (count < want) decoder.ended = true;
    }
    return done;
}

// Makes the window hold every source frame up to `last` that the file has,
// keeping frames from `first` on. The file is read strictly forward.
void fillWindow(MusicDecoder& decoder, int64_t first, int64_t last) {
    int64_t windowEnd = decoder.windowFirst + decoder.windowCount;
    if (last < windowEnd || decoder.sourceEnded) return;
    const int32_t capacity = DecodeChunkFrames + WindowSlackFrames;
    if (first > decoder.windowFirst) {
        const int32_t drop = static_cast<int32_t>(std::min<int64_t>(first - decoder.windowFirst, decoder.windowCount));
        std::memmove(decoder.window.data(), decoder.window.data() + 2 * drop,
                     sizeof(float) * 2 * static_cast<size_t>(decoder.windowCount - drop));
        decoder.windowCount -= drop;
        decoder.windowFirst += drop;
    }
    while (last >= windowEnd && !decoder.sourceEnded) {
        // A source far faster than the output skips whole windows: what lies before
        // `first` is never needed again, so the window never fills without room.
        if (first > decoder.windowFirst && decoder.windowCount > 0) {
            const int32_t drop =
                static_cast<int32_t>(std::min<int64_t>(first - decoder.windowFirst, decoder.windowCount));
            std::memmove(decoder.window.data(), decoder.window.data() + 2 * drop,
                         sizeof(float) * 2 * static_cast<size_t>(decoder.windowCount - drop));
            decoder.windowCount -= drop;
            decoder.windowFirst += drop;
        }
        const int32_t room = std::min(capacity - decoder.windowCount, DecodeChunkFrames);
        if (room <= 0) break;
        float* out = decoder.window.data() + 2 * static_cast<size_t>(decoder.windowCount);
        const int32_t count = readSourceStereo(decoder, out, room);
        decoder.windowCount += count;
        windowEnd += count;
        if (count < room || count <= 0) decoder.sourceEnded = true;
    }
}

float windowSample(const MusicDecoder& decoder, int64_t frame, int channel) {
    const int64_t index = frame - decoder.windowFirst;
    if (frame < 0 || index < 0 || index >= decoder.windowCount) return 0.0f;
    return decoder.window[2 * static_cast<size_t>(index) + channel];
}

// Sampled file at another rate: output frame k is the source at time k / MusicSampleRate.
int32_t readResampled(MusicDecoder& decoder, int16_t* stereo, int32_t frames) {
    int32_t done = 0;
    const int64_t rate = decoder.sourceRate;
    while (done < frames) {
        const int64_t k = decoder.nextFrame + done;
        if (decoder.lengthFrames >= 0 && k >= decoder.lengthFrames) break;
        const int64_t position = k * rate;
        const int64_t i = position / MusicSampleRate;
        const float t = static_cast<float>(position % MusicSampleRate) / static_cast<float>(MusicSampleRate);
        fillWindow(decoder, std::max<int64_t>(i - 1, 0), i + 2);
        if (decoder.sourceEnded && i >= decoder.windowFirst + decoder.windowCount) break;
        for (int c = 0; c < 2; ++c) {
            const float value = catmullRom(windowSample(decoder, i - 1, c), windowSample(decoder, i, c),
                                           windowSample(decoder, i + 1, c), windowSample(decoder, i + 2, c), t);
            stereo[2 * done + c] = toSample(value);
        }
        ++done;
    }
    if (done < frames) decoder.ended = true;
    return done;
}

// The library's output depends a little on how its reads are cut, so it is
// always asked for whole chunks, served from a buffer: any render forward from
// the start gives the same samples, however the caller asks for them.
int32_t readModule(MusicDecoder& decoder, int16_t* stereo, int32_t frames) {
    int32_t done = 0;
    while (done < frames && !decoder.ended) {
        if (decoder.chunkUsed == decoder.chunkFrames) {
            decoder.chunkUsed = 0;
            decoder.chunkFrames = static_cast<int32_t>(openmpt_module_read_interleaved_stereo(
                decoder.module, MusicSampleRate, DecodeChunkFrames, decoder.moduleChunk.data()));
            if (decoder.chunkFrames == 0) {
                decoder.ended = true;
                break;
            }
        }
        const int32_t take = std::min(frames - done, decoder.chunkFrames - decoder.chunkUsed);
        std::memcpy(stereo + 2 * done, decoder.moduleChunk.data() + 2 * decoder.chunkUsed,
                    sizeof(int16_t) * 2 * static_cast<size_t>(take));
        decoder.chunkUsed += take;
        done += take;
    }
    return done;
}

// from: the frame the module renders next, -1 when it is not known (past its end).
void seekModule(MusicDecoder& decoder, int64_t frame, int64_t from) {
    // Forward within reach, or always when exact seeks are asked for: decode up
    // to the frame, so the samples are those of a render from the start (the
    // library's own seek lands near, not on, where its rendering is).
    const int64_t ahead = frame - from;
    if (from >= 0 && ahead >= 0 && (decoder.exactSeeks || ahead <= ModuleDecodeForwardFrames)) {
        int16_t scratch[2 * DecodeChunkFrames];
        for (int64_t skip = ahead; skip > 0 && !decoder.ended;) {
            const int32_t want = static_cast<int32_t>(std::min<int64_t>(skip, DecodeChunkFrames));
            skip -= readModule(decoder, scratch, want);
        }
        return;
    }
    const double target = static_cast<double>(frame) / MusicSampleRate;
    double actual = openmpt_module_set_position_seconds(decoder.module, target);
    // The library lands on a row boundary; when that is after the target, start earlier.
    for (double back = 0.25; actual > target + 1.0e-9 && back < 4096.0; back *= 2.0)
        actual = openmpt_module_set_position_seconds(decoder.module, std::max(0.0, target - back));
    int64_t skip = std::max<int64_t>(0, std::llround((target - actual) * MusicSampleRate));
    decoder.chunkUsed = decoder.chunkFrames = 0; // chunks start afresh at the library's position
    int16_t scratch[2 * DecodeChunkFrames];
    while (skip > 0 && !decoder.ended) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(skip, DecodeChunkFrames));
        const int32_t got = readModule(decoder, scratch, want);
        skip -= got;
    }
}

} // namespace

bool openMusicDecoder(MusicDecoder& decoder, const char* path, char* reason, size_t reasonSize) {
    closeMusicDecoder(decoder);
    struct stat status{};
    if (stat(path, &status) != 0) {
        writeReason(reason, reasonSize, errno == ENOENT ? "file not found" : std::strerror(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        writeReason(reason, reasonSize, "is a directory, not a music file");
        return false;
    }
    // A FIFO would block the open and a device never ends: only regular files are read.
    if (!S_ISREG(status.st_mode)) {
        writeReason(reason, reasonSize, "not a regular file (a FIFO, device or socket); not read");
        return false;
    }
    FILE* probe = std::fopen(path, "rb");
    if (!probe) {
        char text[128];
        std::snprintf(text, sizeof text, "cannot read: %s", std::strerror(errno));
        writeReason(reason, reasonSize, text);
        return false;
    }
    std::fclose(probe);
    if (status.st_size == 0) {
        writeReason(reason, reasonSize, "empty file");
        return false;
    }
    unsigned char head[16] = {};
    if (FILE* in = std::fopen(path, "rb")) {
        const size_t got = std::fread(head, 1, sizeof head, in);
        std::fclose(in);
        if (got < sizeof head) std::memset(head + got, 0, sizeof head - got);
    }
    int sndfileError = SF_ERR_UNRECOGNISED_FORMAT;
    char sndfileReason[160] = {};
    const SampledMagic magic = sampledMagic(head);
    if (std::memcmp(head, "OggS", 4) == 0 && openVorbisFile(decoder, path, reason, reasonSize)) {
        seekMusicDecoder(decoder, 0);
        return true;
    }
    if (magic == SampledMagic::Container &&
        openSampledFile(decoder, path, sndfileReason, sizeof sndfileReason, &sndfileError)) {
        seekMusicDecoder(decoder, 0);
        return true;
    }
    if (openTrackerModule(decoder, path, status.st_size)) return true; // a fresh module is at frame 0
    // A bare MPEG frame sync is weak evidence: tried only once nothing else took the file.
    if (magic == SampledMagic::MpegSync &&
        openSampledFile(decoder, path, sndfileReason, sizeof sndfileReason, &sndfileError)) {
        seekMusicDecoder(decoder, 0);
        return true;
    }
    if (sndfileError == SF_ERR_UNRECOGNISED_FORMAT || magic == SampledMagic::None)
        writeReason(reason, reasonSize, "unknown file format");
    else
        writeReason(reason, reasonSize, sndfileReason);
    return false;
}

void closeMusicDecoder(MusicDecoder& decoder) {
    if (decoder.file) sf_close(sndfileOf(decoder));
    if (decoder.module) openmpt_module_destroy(decoder.module);
    if (decoder.vorbis) {
        ov_clear(decoder.vorbis);
        delete decoder.vorbis;
    }
    decoder = MusicDecoder{};
}

void seekMusicDecoder(MusicDecoder& decoder, int64_t frame) {
    assert(frame >= 0 && "positions before the music are silence, never a decoder seek");
    if (decoder.kind == DecoderKind::TrackerModule && !decoder.ended &&
        (decoder.lengthFrames < 0 || frame < decoder.lengthFrames)) {
        seekModule(decoder, frame, decoder.nextFrame); // from where the module is now
        decoder.nextFrame = frame;
        return;
    }
    decoder.nextFrame = frame;
    decoder.ended = false;
    if (decoder.kind == DecoderKind::None || (decoder.lengthFrames >= 0 && frame >= decoder.lengthFrames)) {
        decoder.ended = true;
        return;
    }
    if (decoder.kind == DecoderKind::TrackerModule) {
        seekModule(decoder, frame, -1);
        decoder.nextFrame = frame;
        return;
    }
    int64_t sourceFrame = frame;
    if (decoder.sourceRate != MusicSampleRate) {
        sourceFrame = std::max<int64_t>(frame * decoder.sourceRate / MusicSampleRate - 1, 0);
        decoder.windowFirst = sourceFrame;
        decoder.windowCount = 0;
        decoder.sourceEnded = false;
    }
    if (!seekSource(decoder, sourceFrame)) decoder.ended = true;
}

int32_t readMusicDecoder(MusicDecoder& decoder, int16_t* stereo, int32_t frames) {
    if (frames <= 0 || decoder.ended || decoder.kind == DecoderKind::None) {
        decoder.ended = decoder.ended || decoder.kind == DecoderKind::None;
        return 0;
    }
    int32_t got = 0;
    if (decoder.kind == DecoderKind::TrackerModule)
        got = readModule(decoder, stereo, frames);
    else if (decoder.sourceRate == MusicSampleRate)
        got = readDirect(decoder, stereo, frames);
    else
        got = readResampled(decoder, stereo, frames);
    decoder.nextFrame += got;
    return got;
}

} // namespace audio
