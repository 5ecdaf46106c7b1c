// Music decoder: turns one music file into 16-bit stereo frames at MusicSampleRate,
// seekable to any frame. Sampled files seek sample-exactly: Ogg Vorbis through
// libvorbisfile (libsndfile's Vorbis seek lands off once playback has begun),
// WAV, FLAC, Opus, MP3 and the rest libsndfile reads through libsndfile; files at another rate are resampled
// (cubic), with output frame k taken at source time k / MusicSampleRate, so a seek
// lands on the same samples a decode from the start produces. Tracker modules
// (libopenmpt) seek to the row at or before the target and decode forward.
// Buffers are sized when a file opens; reading and seeking allocate nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct sf_private_tag;
struct openmpt_module;
struct OggVorbis_File;

namespace audio {

inline constexpr int32_t MusicSampleRate = 44100;
inline constexpr int32_t MaxSourceChannels = 16;
inline constexpr int32_t DecodeChunkFrames = 1024;
inline constexpr int64_t MaxModuleFileBytes = int64_t(64) << 20;
inline constexpr int32_t DecoderFormatNameSize = 48;
inline constexpr int32_t DecoderNoteSize = 128;
// Sample rates a sound file can mean; a header outside them is refused.
inline constexpr int32_t MinSourceRate = 1;
inline constexpr int32_t MaxSourceRate = 768000;
// A file that gives no length (or a wrong one) is measured by decoding it,
// up to this much sound; a longer one still plays to its real end.
inline constexpr int64_t MaxMeasuredSeconds = 3600;

enum class DecoderKind { None = 0, SampledFile = 1, TrackerModule = 2, VorbisFile = 3 };

struct MusicDecoder {
    DecoderKind kind = DecoderKind::None;
    sf_private_tag* file = nullptr;
    openmpt_module* module = nullptr;
    OggVorbis_File* vorbis = nullptr;
    int32_t sourceRate = 0;
    int32_t sourceChannels = 0;
    int64_t sourceFrames = 0;     // sampled files: frames in the file at sourceRate
    int64_t lengthFrames = -1;    // output frames (at MusicSampleRate); -1 unknown
    int64_t nextFrame = 0;        // output frame the next read produces
    bool ended = false;           // no more frames: what follows is silence
    int32_t prerollFrames = 0;    // source frames decoded and dropped before a seek target
    // Tracker modules: a seek forward always decodes forward (sample-exact, as
    // a render from the start; a seek back then needs a fresh decoder).
    bool exactSeeks = false;
    std::vector<int16_t> moduleChunk;  // tracker modules: the last whole chunk the library gave
    int32_t chunkFrames = 0;
    int32_t chunkUsed = 0;
    char formatName[DecoderFormatNameSize] = {};
    // What the open found wrong but played around ("cut short: ..."), or empty.
    char note[DecoderNoteSize] = {};

    // Resampling window: source frames [windowFirst, windowFirst + windowCount), stereo float.
    std::vector<float> window;
    int64_t windowFirst = 0;
    int32_t windowCount = 0;
    bool sourceEnded = false;
    std::vector<float> readBuffer;    // one chunk of source frames, all channels
    std::vector<float> stereoBuffer;  // the same chunk as stereo
};

// Opens path; on failure writes a short reason ("file not found", "unknown file
// format", ...) and leaves the decoder closed.
bool openMusicDecoder(MusicDecoder& decoder, const char* path, char* reason, size_t reasonSize);
void closeMusicDecoder(MusicDecoder& decoder);
// Positions the decoder so the next read produces output frame `frame` (>= 0);
// at or past the end the decoder is ended.
void seekMusicDecoder(MusicDecoder& decoder, int64_t frame);
// Decodes up to `frames` stereo frames; fewer only at the end (then ended is set).
int32_t readMusicDecoder(MusicDecoder& decoder, int16_t* stereo, int32_t frames);

} // namespace audio
