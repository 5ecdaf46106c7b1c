// demotool check: the project file. The player's own reader reports the
// structure (short file, counts outside the tables); this adds the values the
// player reads but cannot use, and the clip times that cannot be what the
// author meant: clips that start once the production has ended, and clips
// that end far past the music (clip times are in units of 3 minutes).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/manifest.h"
#include "audio/music_decoder.h"
#include "demotool/check_command.h"
#include "render/numeric.h"
#include "timeline/timeline.h"
#include "timeline/project_file.h"

namespace demotool {

namespace {

// The key count read from the file alone decides a track's size, and it is widened to size_t
// before the multiplication so the product is not computed in 32 bits.
size_t storedTrackBytes(const tracks::AnimTrack& track) {
    return tracks::TrackHeaderBytes + tracks::TrackKeyBytes * static_cast<size_t>(track.keyCount);
}

// Walks the loaded tables in file order, keeping the byte offset of each block
// (exact when the file was read without structural problems).
class ValueChecker {
public:
    ValueChecker(const std::string& path, bool offsetsKnown, std::vector<std::string>& problems)
        : path_(path), offsetsKnown_(offsetsKnown), problems_(problems) {}

    // Each check moves offset_ past the block it has examined, so the calls have to follow the
    // file's order: scenes, four bytes, then clips. Visiting them in another order would put a
    // wrong byte in each later report.
    void run() {
        offset_ = 4;
        for (int32_t s = 0; s < scene::sceneCount; ++s) checkScene(s);
        offset_ += 4;
        for (int32_t j = 0; j < timeline::demoProject.clipCount; ++j) checkClip(j);
    }

private:
    // The byte position is left out when the load had structural problems, because the sizes added
    // up during the walk may then not match the file.
    void report(size_t at, const std::string& where, const std::string& what) {
        std::string line = "timeline: " + path_ + ": ";
        if (offsetsKnown_) line += "byte " + std::to_string(at) + ": ";
        problems_.push_back(line + where + ": " + what);
    }

    // N binds the tracks to their names, so a table of another length does not compile and k is in
    // range for both arrays.
    template <size_t N>
    void checkTracks(const std::array<tracks::AnimTrack, N>& tracks, const std::array<const char*, N>& names,
                     const std::string& owner) {
        for (size_t k = 0; k < N; ++k) {
            const int32_t mode = tracks[k].trackMode;
            // Modes 0, 1 and 2 pass; 3 or -1 is reported. This runs before offset_ advances, so
            // the byte given is where the track starts.
            if (mode < 0 || mode > 2)
                report(offset_, owner + ", track " + names[k],
                       "mode " + std::to_string(mode) + " is not Linear, Smooth or Oscillate; evaluated as Linear");
            offset_ += storedTrackBytes(tracks[k]);
        }
    }

    void checkScene(int32_t s) {
        const scene::Scene& sc = scene::scenes[s];
        const std::string name = "scene " + std::to_string(s);
        offset_ += 8;
        for (int32_t j = 0; j < sc.objectCount; ++j) {
            // The object's fixed 48 bytes are passed first, so its track reports point at the
            // tracks and not at the object.
            offset_ += 48;
            checkTracks(sc.objects[j].tracks, scene::objectTrackNames, name + ", object " + std::to_string(j));
        }
        // The file holds all view cameras before the first light camera. Joining the two loops
        // would misplace the offsets once a scene has more than one camera.
        for (int32_t c = 0; c < sc.cameraCount; ++c)
            checkTracks(sc.viewCameras[c].tracks, scene::viewCameraTrackNames, name + ", view camera " + std::to_string(c));
        for (int32_t c = 0; c < sc.cameraCount; ++c)
            checkTracks(sc.lightCameras[c].tracks, scene::lightCameraTrackNames,
                        name + ", light camera " + std::to_string(c));
        offset_ += 4;
        for (int32_t e = 0; e < sc.emitterCount; ++e) {
            const scene::Emitter& em = sc.emitters[e];
            const std::string owner = name + ", emitter " + std::to_string(e);
            // The factors are tested one by one, so an emitter with two bad ones gets two reports,
            // both at the emitter's first byte because the 40 bytes are added afterwards.
            for (int32_t factor : {em.blendSrc, em.blendDst})
                if (factor < 0 || factor >= scene::BlendFactorCount)
                    report(offset_, owner, "blend factor index " + std::to_string(factor) + " is outside 0..9");
            offset_ += 40;
            checkTracks(em.tracks, scene::emitterTrackNames, owner);
        }
        offset_ += 4;
        for (int32_t z = 0; z < sc.zoneCount; ++z) {
            offset_ += 16;
            checkTracks(sc.zones[z].tracks, scene::zoneTrackNames, name + ", zone " + std::to_string(z));
        }
    }

    // One clip can yield several problems, all placed at its first byte. The step to the next clip
    // is the header plus 4 bytes per parameter, so 3 parameters add 12.
    void checkClip(int32_t j) {
            const timeline::Clip& clip = timeline::demoProject.clips[j];
        const std::string owner = "clip " + std::to_string(j);
        std::vector<std::string> found;
        clipValueProblems(j, found);
        for (const std::string& what : found) report(offset_, owner, what);
        offset_ += timeline::ClipHeaderBytes + 4 * static_cast<size_t>(clip.paramCount);
    }

    // Path and problem list are held by reference, so both must outlive the checker.
    const std::string& path_;
    bool offsetsKnown_;
    std::vector<std::string>& problems_;
    size_t offset_ = 0;
};

// Seconds of music at a timeline position.
double clipSeconds(float units) { return static_cast<double>(units) * timeline::timelineMinutes * 60.0; }

bool drawnLayer(const timeline::Clip& clip) { return clip.layer >= 0 && clip.layer < timeline::TimelineLayerCount; }

// The music's length in seconds from its decoder; negative when unknown.
double musicSeconds(const std::string& root) {
    if (!assets::musicPath[0]) return -1.0;
    const std::string path = (std::filesystem::path(root) / assets::musicPath.data()).string();
    audio::MusicDecoder decoder;
    // The reason text is dropped: music that cannot be opened only makes the length unknown and
    // adds no problem here.
    char reason[256] = {};
    if (!audio::openMusicDecoder(decoder, path.c_str(), reason, sizeof reason)) return -1.0;
    const int64_t frames = decoder.lengthFrames;
    audio::closeMusicDecoder(decoder);
    return frames < 0 ? -1.0 : static_cast<double>(frames) / audio::MusicSampleRate;
}

} // namespace

// Works on the global project, so it must be loaded beforehand. With units of 3 minutes, a clip
// ending at 20 ends at 3600 s; against 200 s of music that is 3400 s past the end, the figure
// compared with MaxClipSecondsPastMusic.
void checkClipTimes(const std::string& root, std::vector<std::string>& problems) {
    const std::string file = "timeline: " + root + "/data/demo.exp: ";
    const timeline::DemoProject& project = timeline::demoProject;
    auto line = [](const char* format, auto... values) {
        char text[320];
        std::snprintf(text, sizeof text, format, values...);
        return std::string(text);
    };
    const double music = musicSeconds(root);
    for (int32_t j = 0; j < project.clipCount; ++j) {
        const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
        // Written as a negation so that a NaN start or end is skipped too, as are clips of zero
        // length.
        if (!drawnLayer(clip) || !(clip.start < clip.end)) continue; // reported as never drawn
        if (music >= 0.0 && clipSeconds(clip.end) > music + MaxClipSecondsPastMusic)
            problems.push_back(file + line("clip %d: ends at %.3f s, %.0f s past the music's end (%.3f s): clip times "
                                           "are in units of %g minutes of music (20 units is an hour)",
                                           j, clipSeconds(clip.end), clipSeconds(clip.end) - music, music,
                                           timeline::timelineMinutes));
    }
}

void checkProjectFile(const std::string& root, std::vector<std::string>& problems) {
    const std::string path = root + "/data/demo.exp";
    // The list may already hold lines from other checks; the count tells whether this load added
    // any.
    const size_t before = problems.size();
    timeline::ProblemSink sink{[](void* context, const char* line) {
                                   static_cast<std::vector<std::string>*>(context)->push_back(line);
                               },
                               &problems};
    const bool clean = timeline::loadProject(path.c_str(), sink);
    // A last new line containing ": cannot " stops the check before the tables are walked, so this
    // depends on the reader's wording. After other structural problems the values are still
    // checked, without byte positions.
    if (!clean && problems.size() > before && problems.back().find(": cannot ") != std::string::npos) return;
    ValueChecker(path, clean, problems).run();
}

} // namespace demotool
