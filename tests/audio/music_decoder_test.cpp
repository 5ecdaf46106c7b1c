// The decoder on generated files: other rates are resampled onto the right
// frequency, channels map to stereo, lengths are exact, and a seek anywhere gives
// the very samples a read from the start gives.
#include "audio/music_decoder.h"

#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SourceCase {
    const char* name;
    int format;
    int rate;
    int channels;
};

// channel c of a generated file: a sine at 1000 Hz, inverted on odd channels, and
// a different tone from the third channel on (which must not be heard).
std::vector<float> sineContent(int rate, int channels, int64_t frames) {
    std::vector<float> data(size_t(frames * channels));
    for (int64_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) {
            const double t = double(k) / rate;
            const double value = c < 2 ? 0.5 * std::sin(2 * M_PI * 1000.0 * t) * (c == 1 ? -1 : 1)
                                       : 0.7 * std::sin(2 * M_PI * 3333.0 * t);
            data[size_t(k * channels + c)] = float(value);
        }
    return data;
}

std::vector<int16_t> readAll(audio::MusicDecoder& decoder) {
    std::vector<int16_t> out;
    int16_t chunk[2 * 700];  // not a multiple of anything the decoder uses
    while (true) {
        const int32_t got = audio::readMusicDecoder(decoder, chunk, 700);
        out.insert(out.end(), chunk, chunk + 2 * got);
        if (got < 700) break;
    }
    EXPECT_TRUE(decoder.ended);
    return out;
}

class DecoderSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(DecoderSources, ResampledMappedExactLengthAndSeekable) {
    const SourceCase& c = GetParam();
    const int64_t sourceFrames = c.rate * 3 / 2;  // 1.5 s
    const std::string path = audio_fixtures::tempPath(std::string("decoder_") + c.name);
    if (!audio_fixtures::writeFloats(path, c.format, c.rate, c.channels, sineContent(c.rate, c.channels, sourceFrames)))
        GTEST_SKIP() << "this libsndfile cannot write " << c.name;
    audio::MusicDecoder decoder;
    char reason[128] = {};
    ASSERT_TRUE(audio::openMusicDecoder(decoder, path.c_str(), reason, sizeof reason)) << reason;
    const bool lossy = (c.format & SF_FORMAT_SUBMASK) >= SF_FORMAT_VORBIS;
    const std::vector<int16_t> all = readAll(decoder);
    if (!lossy) {
        EXPECT_EQ(decoder.lengthFrames, (sourceFrames * 44100 + c.rate - 1) / c.rate);
        EXPECT_EQ(int64_t(all.size() / 2), decoder.lengthFrames);
    }

    // The tone is at 1000 Hz after resampling; right is the inverted second channel
    // (or the same channel for mono); the third channel is dropped.
    double worst = 0.0;
    const int64_t skip = lossy ? 8000 : 16;  // lossy codecs have a priming delay
    const int64_t frames = std::min<int64_t>(int64_t(all.size() / 2), 44100);
    int64_t bestShift = 0;
    if (lossy) {  // lossy files may start late by their encoder delay: find it
        double bestError = 1e300;
        for (int64_t shift = -2000; shift <= 2000; ++shift) {
            double error = 0;
            for (int64_t k = skip; k < skip + 2000; ++k) {
                const double expected = 0.5 * std::sin(2 * M_PI * 1000.0 * double(k + shift) / 44100.0) * 32768;
                error += std::fabs(all[size_t(2 * k)] - expected);
            }
            if (error < bestError) bestError = error, bestShift = shift;
        }
    }
    for (int64_t k = skip; k < frames - 16; ++k) {
        const double expected = 0.5 * std::sin(2 * M_PI * 1000.0 * double(k + bestShift) / 44100.0) * 32768;
        worst = std::max(worst, std::fabs(all[size_t(2 * k)] - expected));
        const int16_t right = all[size_t(2 * k + 1)];
        if (c.channels == 1) {
            ASSERT_EQ(right, all[size_t(2 * k)]) << "mono plays on both sides";
        } else if (!lossy) {
            ASSERT_NEAR(right, -all[size_t(2 * k)], 1.0) << "right is the second channel, frame " << k;
        }
    }
    EXPECT_LT(worst, lossy ? 2500.0 : 100.0) << "tone after resampling (of 16384)";

    // Seeks from a decoder that has already played land on the same samples.
    for (int64_t target : {int64_t(0), int64_t(1), int64_t(12345), int64_t(44099), decoder.lengthFrames - 10}) {
        audio::seekMusicDecoder(decoder, 999);
        int16_t scratch[2 * 300];
        audio::readMusicDecoder(decoder, scratch, 300);
        audio::seekMusicDecoder(decoder, target);
        int16_t got[2 * 256] = {};
        const int32_t count = audio::readMusicDecoder(decoder, got, 256);
        ASSERT_EQ(count, std::min<int64_t>(256, int64_t(all.size() / 2) - target)) << target;
        for (int32_t i = 0; i < 2 * count; ++i) ASSERT_EQ(got[i], all[size_t(2 * target + i)]) << c.name << " seek " << target;
    }
    // At or past the end the decoder is ended and reads nothing.
    audio::seekMusicDecoder(decoder, decoder.lengthFrames + 5);
    int16_t none[4];
    EXPECT_EQ(audio::readMusicDecoder(decoder, none, 2), 0);
    EXPECT_TRUE(decoder.ended);
    audio::closeMusicDecoder(decoder);
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderSources,
                         ::testing::Values(SourceCase{"wav_44100_mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1},
                                           SourceCase{"wav_48000_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2},
                                           SourceCase{"wav_22050_4ch.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 4},
                                           SourceCase{"flac_96000.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000, 2},
                                           SourceCase{"aiff_32000.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 32000, 2},
                                           SourceCase{"vorbis_44100.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
                                           SourceCase{"opus_48000.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2},
                                           SourceCase{"mp3_44100.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100,
                                                      2}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

} // namespace
