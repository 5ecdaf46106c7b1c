// Harness: a music file through the player's decoder path: open (every
// format it takes: WAV and the rest through libsndfile, Ogg Vorbis, tracker
// modules), then seeks and reads with the resampler, as playback and the
// export do. The last bytes of the input choose the seek targets.
#include <algorithm>
#include <cstdint>
#include <string>

#include "audio/music_decoder.h"
#include "fuzz_support.h"

namespace {

// At most this much sound decoded per input: a tiny module can last hours.
constexpr int32_t ReadFrames = 4 * audio::MusicSampleRate;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzing::writeScratchFile("fuzz.music", data, size);
    audio::MusicDecoder decoder;
    char reason[256];
    if (!audio::openMusicDecoder(decoder, path.c_str(), reason, sizeof reason)) return 0;
    static int16_t stereo[2 * audio::DecodeChunkFrames];
    int32_t left = ReadFrames;
    auto readSome = [&](int32_t frames) {
        while (frames > 0 && left > 0 && !decoder.ended) {
            const int32_t want = std::min({frames, left, audio::DecodeChunkFrames});
            const int32_t got = audio::readMusicDecoder(decoder, stereo, want);
            if (got <= 0) break;
            frames -= got;
            left -= got;
        }
    };
    readSome(audio::MusicSampleRate);
    for (size_t k = 0; k < 3 && size >= 4 * (k + 1); ++k) {
        const uint8_t* at = data + size - 4 * (k + 1);
        const uint32_t target = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        const int64_t length = decoder.lengthFrames > 0 ? decoder.lengthFrames : 10 * audio::MusicSampleRate;
        audio::seekMusicDecoder(decoder, int64_t(target % uint32_t(std::min<int64_t>(length + 4096, INT32_MAX))));
        readSome(audio::MusicSampleRate / 4);
    }
    audio::closeMusicDecoder(decoder);
    return 0;
}
