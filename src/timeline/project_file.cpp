// timeline/project_file: reset, reading and writing of the binary project.
//
// Sections: problem lines; the reader (counts, scene elements, clips);
// loading entry points; the writer.
#include "timeline/project_file.h"

#include "platform/file_read.h"
#include "platform/problems.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace timeline {

// Turns the binary project bytes into the scene tables and the clip table, and back again. On
// loading, the tables are reset first, then a Reader walks the bytes front to back, filling slots
// and sending what it finds wrong to a ProblemLog, and at the end the clip index is rebuilt.
// Scenes land in scene::scenes and scene::sceneCount, clips and leftover bytes in demoProject, so
// a load replaces whatever those globals held. The writer walks the same tables in the same order,
// so a change to the stored layout has to be made on both sides.
DemoProject demoProject;

// The position in the array is the stored number, so the order must follow ClipKind. The JSON form
// writes these names and finds a kind by comparing against them, so renaming one changes which
// documents can be read.
const char* clipKindName(int32_t clipKind) {
    static constexpr const char* names[ClipKindCount] = {
        "SceneView", "NoOp", "LayerStack", "Quit", "WarpLayers", "Clear", "ColorMask", "LogicOp", "CopyScreen",
        "OccludedScene",
    };
    return clipKind >= 0 && clipKind < ClipKindCount ? names[clipKind] : nullptr;
}

void resetProject() { scene::resetAllScenes(); }

void indexClips(DemoProject& project) {
    // For each layer this collects the usable clip numbers, sorts them by start, copies the starts
    // into a flat array and builds a tree of latest ends over the same order. Entry i of starts,
    // entry i of clips and leaf i of the tree therefore describe one clip.
    ClipIndex& index = project.index;
    for (ClipIndex::Layer& layer : index.layers) {
        layer.starts.clear();
        layer.clips.clear();
    }
    for (int32_t j = 0; j < project.clipCount; ++j) {
        const Clip& clip = project.clips[static_cast<size_t>(j)];
        // NaN bounds have to go before the sort: a comparison with NaN is false both ways, which
        // breaks the strict ordering std::stable_sort requires. The layer test keeps the array
        // index below within 0..9.
        if (clip.layer < 0 || clip.layer >= TimelineLayerCount || std::isnan(clip.start) || std::isnan(clip.end))
            continue;
        index.layers[static_cast<size_t>(clip.layer)].clips.push_back(j);
    }
    for (ClipIndex::Layer& layer : index.layers) {
        // Stable, so clips with the same start stay in the order of their clip numbers.
        std::stable_sort(layer.clips.begin(), layer.clips.end(), [&](int32_t a, int32_t b) {
            return project.clips[static_cast<size_t>(a)].start < project.clips[static_cast<size_t>(b)].start;
        });
        layer.starts.resize(layer.clips.size());
        for (size_t i = 0; i < layer.clips.size(); ++i)
            layer.starts[i] = project.clips[static_cast<size_t>(layer.clips[i])].start;
        // The leaf count is the smallest power of two that holds the layer's clips, and 1 for an
        // empty layer. With 5 clips it goes 1, 2, 4, 8.
        layer.leaves = 1;
        while (layer.leaves < layer.clips.size()) layer.leaves *= 2;
        // Slot 0 is unused, the root is 1 and the children of node n are 2n and 2n+1. With 5 clips
        // and 8 leaves there are 16 slots: the ends go to 8..12, while 13..15 stay at minus
        // infinity and so never win a maximum.
        layer.latestEnd.assign(2 * layer.leaves, -std::numeric_limits<float>::infinity());
        for (size_t i = 0; i < layer.clips.size(); ++i)
            layer.latestEnd[layer.leaves + i] = project.clips[static_cast<size_t>(layer.clips[i])].end;
        // Runs from the last inner node down to the root, so both children are final before their
        // parent is computed. With a single leaf it starts at node 0 and does nothing, as the root
        // is then the leaf itself.
        for (size_t node = layer.leaves - 1; node >= 1; --node)
            layer.latestEnd[node] = std::max(layer.latestEnd[2 * node], layer.latestEnd[2 * node + 1]);
        // The vectors are kept from load to load, so this asks for the room of an earlier, larger
        // project to be given back.
        layer.starts.shrink_to_fit();
        layer.clips.shrink_to_fit();
    }
    // Recorded last, as the mark that clipIndexCurrent compares with the table.
    index.indexed = project.clips.data();
    index.count = project.clipCount;
}

bool clipIndexCurrent(const DemoProject& project) {
    // Notices a table that was moved or changed its count. A start, end or layer edited in place
    // passes this test, so such an edit must be followed by indexClips. Before the first build the
    // count of -1 matches no table.
    return project.index.count == project.clipCount && project.index.indexed == project.clips.data();
}

namespace {

// ---- Problem lines -------------------------------------------------------

struct ProblemLog {
    // Borrowed, not copied: the string must live as long as the log.
    const char* name;
    ProblemSink sink;
    int count = 0;

    // Builds the whole line once, prefix first, and then hands out either the full line or just
    // the part behind the prefix, depending on where it goes.
    void report(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[512];
        int used = std::snprintf(line, sizeof line, "timeline: %s: ", name);
        // snprintf returns the length it wanted, which for a long name can exceed the buffer, or a
        // negative value on failure. Clamping to 0..511 keeps line + used inside the array and the
        // remaining size at least 1.
        used = std::clamp(used, 0, static_cast<int>(sizeof line) - 1);
        va_list args;
        va_start(args, format);
        std::vsnprintf(line + used, sizeof line - used, format, args);
        va_end(args);
        // Counted before the limit is tested, so the 20th problem is still reported in full and
        // the 21st is the first that is only noted. The count also decides the result of
        // loadProjectBytes.
        ++count;
        // The place is part of the message here: the reader words it into the sentence.
        const char* message = line + used;
        // A caller's sink gets every line without a limit; the limit applies to the default
        // output.
        if (sink.report) {
            sink.report(sink.context, line);
            platform::noteProblem(name, "", message);
        } else if (count <= MaxReportedProblems) {
            platform::reportProblem("timeline", name, "", "%s", message);
        } else {
            platform::noteProblem(name, "", message);
        }
    }

    // After a load with the default sink: say how many lines were left out.
    void finish() const {
        // With 25 problems and the limit of 20 this prints that 5 were not listed.
        if (!sink.report && count > MaxReportedProblems && !platform::problemLinesHeld())
            std::fprintf(stderr, "timeline: %s: %d further problems not listed\n", name, count - MaxReportedProblems);
    }
};

// ---- The reader ----------------------------------------------------------

// What is being read, for the problem lines: "scene 2, object 5, track rotX".
struct Where {
    // Longer descriptions are cut to 159 characters by vsnprintf, which still ends them with a
    // zero.
    char text[160] = "";

    Where() = default;
    Where(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
};

// A forward-only walk over the bytes. The read methods return false once the data has run out, and
// callers pass that straight up, so nothing further is parsed. A bad count is reported but does
// not stop the walk. Passing nullptr for a destination parses an element without storing it, which
// keeps the position right for what follows.
class Reader {
public:
    // Neither the bytes nor the log are copied, so both must outlive the reader.
    Reader(const uint8_t* data, size_t size, ProblemLog& log) : in_{data, size, 0}, log_(log) {}

    bool truncated() const { return truncated_; }
    size_t offset() const { return in_.offset; }
    tracks::ByteReader& input() { return in_; }

    // Reports the end of the data once; everything after it is left unread.
    bool ended(size_t blockStart, const Where& where) {
        // Returning false lets callers write "read || ended(...)" and leave in one statement.
        // blockStart is where the unfinished block began, not where the bytes ran out.
        if (!truncated_)
            log_.report("byte %zu: file ends in %s (the file has %zu bytes); the rest keeps its reset values",
                        blockStart, where.text, in_.size);
        truncated_ = true;
        return false;
    }

    bool readInt(int32_t& out, const Where& where) {
        const size_t start = in_.offset;
        return in_.readInt32(out) || ended(start, where);
    }

    // A count word: returns how many elements the file holds (0 for a negative
    // count) and sets kept to how many fit the table.
    bool readCount(const char* what, int capacity, const Where& owner, int32_t& stored, int32_t& kept) {
        // Taken before the read, so that the messages point at the count word itself and not
        // behind it.
        const size_t start = in_.offset;
        if (!readInt(stored, Where("%s%s%s", owner.text, owner.text[0] ? ", " : "", what))) return false;
        const char* sep = owner.text[0] ? ": " : "";
        // For a negative count, stored is set to 0 as well, so the callers' loops over stored
        // simply do not run.
        if (stored < 0) {
            log_.report("byte %zu: %s%s%s %d is negative; read as 0", start, owner.text, sep, what, stored);
            stored = 0;
        } else if (stored > capacity) {
            log_.report("byte %zu: %s%s%s %d is above %d; the first %d are kept, the rest read past", start,
                        owner.text, sep, what, stored, capacity, capacity);
        }
        // stored keeps the file's number while kept is limited. With a capacity of 4 and a count
        // of 6, callers still walk 6 elements but give a destination to the first 4; looping to
        // kept instead would read the next block from the wrong offset.
        kept = std::min<int32_t>(stored, capacity);
        return true;
    }

    // One track into slot (nullptr: read past it). The slot is only written when whole.
    bool readTrackInto(tracks::AnimTrack* slot, const Where& where) {
        const size_t start = in_.offset;
        // Read into the scratch track first, so a track cut short by the end of the data cannot
        // leave a slot half filled.
        const tracks::TrackReadResult result = tracks::readTrack(in_, scratch_);
        // Tested before the key count messages, so a track that is cut off gives the one line
        // about the end of the file and none about its count.
        if (!result.complete) return ended(start, where);
        if (result.storedKeyCount < 0)
            log_.report("byte %zu: %s: key count %d is negative; read as 0", start, where.text,
                        result.storedKeyCount);
        else if (result.storedKeyCount > tracks::MaxTrackKeys)
            log_.report("byte %zu: %s: key count %d is above %d; the first %d keys are kept, the rest read past",
                        start, where.text, result.storedKeyCount, tracks::MaxTrackKeys, tracks::MaxTrackKeys);
        if (slot) *slot = scratch_;
        return true;
    }

    template <typename Slot, size_t N>
    bool readTracks(std::array<tracks::AnimTrack, N>* tracks, const std::array<const char*, N>& names, const Where& owner) {
        // Tracks have no names or count in the file: the names array fixes both how many are read
        // and which slot the k-th one belongs to. Reordering it would change the meaning of stored
        // files.
        for (size_t k = 0; k < N; ++k)
            if (!readTrackInto(tracks ? &(*tracks)[k] : nullptr, Where("%s, track %s", owner.text, names[k])))
                return false;
        return true;
    }

    // The 48-byte header is read whole before anything is assigned, so a cut header leaves the
    // object untouched. If the data ends later, among the tracks, the header fields and the tracks
    // completed so far stay.
    bool readObject(scene::SceneObject* object, const Where& where) {
        int32_t header[12];
        const size_t start = in_.offset;
        for (int32_t& word : header)
            if (!in_.readInt32(word)) return ended(start, Where("%s header", where.text));
        if (object) {
            // File order: model, culling, lighting, texturing, depthTest, specular,
            // kind, shader, passMode[0], passTexture[0], passMode[1], passTexture[1].
            object->model = header[0];
            object->culling = header[1];
            object->lighting = header[2];
            object->texturing = header[3];
            object->depthTest = header[4];
            // The word was read as an integer but holds a float's bits, so the bits are copied; a
            // plain assignment would convert the number instead.
            std::memcpy(&object->specular, &header[5], sizeof(float));
            // One stored word yields two fields, kind and flatNormals. writeObject joins them
            // again through encodeStoredKind.
            scene::decodeStoredKind(header[6], object->kind, object->flatNormals);
            object->shader = header[7];
            object->passMode[0] = header[8];
            object->passTexture[0] = header[9];
            object->passMode[1] = header[10];
            object->passTexture[1] = header[11];
        }
        return readTracks<scene::ObjectTrack>(object ? &object->tracks : nullptr, scene::objectTrackNames, where);
    }

    // Works like readObject, with ten header words, two of which hold float bits.
    bool readEmitter(scene::Emitter* emitter, const Where& where) {
        int32_t header[10];
        const size_t start = in_.offset;
        for (int32_t& word : header)
            if (!in_.readInt32(word)) return ended(start, Where("%s header", where.text));
        if (emitter) {
            // File order: texture, particleCount, depthTest, seed, timeOffset, (spare),
            // lifeCut, blendSrc, blendDst, particleKind.
            emitter->texture = header[0];
            emitter->particleCount = header[1];
            emitter->depthTest = header[2];
            emitter->seed = header[3];
            std::memcpy(&emitter->timeOffset, &header[4], sizeof(float));
            // Kept although it is marked spare, so that writeEmitter can put the same word back.
            emitter->spareValue = header[5];
            std::memcpy(&emitter->lifeCut, &header[6], sizeof(float));
            emitter->blendSrc = header[7];
            emitter->blendDst = header[8];
            emitter->particleKind = header[9];
        }
        return readTracks<scene::EmitterTrack>(emitter ? &emitter->tracks : nullptr, scene::emitterTrackNames,
                                               where);
    }

    // Four header words, all plain integers, then the tracks; the same whole-header rule as for
    // objects and emitters applies.
    bool readZone(scene::ParticleZone* zone, const Where& where) {
        int32_t header[4];
        const size_t start = in_.offset;
        for (int32_t& word : header)
            if (!in_.readInt32(word)) return ended(start, Where("%s header", where.text));
        if (zone) {
            zone->disabled = header[0];
            zone->mode = header[1];
            zone->spare = header[2];
            zone->target = header[3];
        }
        return readTracks<scene::ZoneTrack>(zone ? &zone->tracks : nullptr, scene::zoneTrackNames, where);
    }

    // One scene into slot (nullptr: read past it).
    bool readScene(scene::Scene* slot, int index) {
        // The order of blocks is fixed: object and camera counts together, objects, view cameras,
        // light cameras, then emitters and zones, each behind its own count.
        const Where owner("scene %d", index);
        int32_t objectsStored, objectsKept, camerasStored, camerasKept;
        if (!readCount("object count", scene::MaxSceneObjects, owner, objectsStored, objectsKept)) return false;
        // Counts are stored before their elements are read. If the data ends in object 3 of 10,
        // the scene still has 10 objects, and those not reached keep their reset values.
        if (slot) slot->objectCount = objectsKept;
        if (!readCount("camera count", scene::MaxCameras, owner, camerasStored, camerasKept)) return false;
        if (slot) slot->cameraCount = camerasKept;
        // Runs to the stored count. A huge count cannot run on for long, since the first element
        // that finds too few bytes ends the loop.
        for (int32_t j = 0; j < objectsStored; ++j)
            if (!readObject(slot && j < objectsKept ? &slot->objects[j] : nullptr,
                            Where("scene %d, object %d", index, j)))
                return false;
        for (int32_t c = 0; c < camerasStored; ++c)
            if (!readTracks<scene::ViewCameraTrack>(slot && c < camerasKept ? &slot->viewCameras[c].tracks : nullptr,
                                                    scene::viewCameraTrackNames,
                                                    Where("scene %d, view camera %d", index, c)))
                return false;
        // Light cameras form a second run after the complete run of view cameras, sharing the one
        // camera count; they are not interleaved.
        for (int32_t c = 0; c < camerasStored; ++c)
            if (!readTracks<scene::LightCameraTrack>(
                    slot && c < camerasKept ? &slot->lightCameras[c].tracks : nullptr, scene::lightCameraTrackNames,
                    Where("scene %d, light camera %d", index, c)))
                return false;
        int32_t emittersStored, emittersKept;
        if (!readCount("emitter count", scene::MaxEmitters, owner, emittersStored, emittersKept)) return false;
        if (slot) slot->emitterCount = emittersKept;
        for (int32_t e = 0; e < emittersStored; ++e)
            if (!readEmitter(slot && e < emittersKept ? &slot->emitters[e] : nullptr,
                             Where("scene %d, emitter %d", index, e)))
                return false;
        int32_t zonesStored, zonesKept;
        if (!readCount("zone count", scene::MaxParticleZones, owner, zonesStored, zonesKept)) return false;
        if (slot) slot->zoneCount = zonesKept;
        for (int32_t z = 0; z < zonesStored; ++z)
            if (!readZone(slot && z < zonesKept ? &slot->zones[z] : nullptr, Where("scene %d, zone %d", index, z)))
                return false;
        return true;
    }

    // One clip, appended to clips when whole.
    bool readClip(std::vector<Clip>& clips, int index, int32_t count) {
        const Where where("clip %d of %d", index, count);
        // Also the offset given for a bad parameter count, since that word comes first in the
        // clip.
        const size_t start = in_.offset;
        int32_t storedParams, clipKind, layer;
        float clipStart, clipEnd;
        if (!in_.readInt32(storedParams) || !in_.readInt32(clipKind) || !in_.readInt32(layer) ||
            !in_.readFloat(clipStart) || !in_.readFloat(clipEnd))
            return ended(start, where);
        Clip& clip = clips.emplace_back();
        // The clamp comes before the values are allocated, so a wild count costs at most 512
        // floats.
        clip.paramCount = std::clamp<int32_t>(storedParams, 0, MaxClipParams);
        clip.clipKind = clipKind;
        clip.layer = layer;
        clip.start = clipStart;
        clip.end = clipEnd;
        clip.params.values.assign(static_cast<size_t>(clip.paramCount), 0.0f);
        for (int32_t i = 0; i < clip.paramCount; ++i) {
            if (!in_.readFloat(clip.params.values[static_cast<size_t>(i)])) {
                // Removes the clip appended above, so the table holds whole clips only.
                clips.pop_back();
                return ended(start, where);
            }
        }
        // Runs only for a count above 512, so the subtraction is positive. A count of 600 keeps
        // 512 values and skips 88 * 4 = 352 bytes, which puts the position at the next clip.
        if (storedParams > MaxClipParams &&
            !in_.skip(static_cast<size_t>(storedParams - MaxClipParams) * sizeof(float))) {
            clips.pop_back();
            return ended(start, where);
        }
        // Reported after the clip is known to be whole, so a truncated clip gives just the
        // end-of-file line.
        if (storedParams < 0)
            log_.report("byte %zu: clip %d: parameter count %d is negative; read as 0", start, index, storedParams);
        else if (storedParams > MaxClipParams)
            log_.report("byte %zu: clip %d: parameter count %d is above %d; the first %d are kept, the rest read past",
                        start, index, storedParams, MaxClipParams, MaxClipParams);
        return true;
    }

private:
    tracks::ByteReader in_;
    ProblemLog& log_;
    bool truncated_ = false;
    tracks::AnimTrack scratch_{};
};

void readProject(Reader& reader) {
    int32_t scenesStored, scenesKept;
    // Leaving here or at any later return keeps what was read so far; the caller had the tables
    // reset beforehand.
    if (!reader.readCount("scene count", scene::MaxScenes, Where(), scenesStored, scenesKept)) return;
    scene::sceneCount = scenesKept;
    for (int32_t s = 0; s < scenesStored; ++s)
        if (!reader.readScene(s < scenesKept ? &scene::scenes[s] : nullptr, s)) return;

    int32_t clipsStored, unused;
    // INT32_MAX as capacity means no stored count is too high, so the kept number is the stored
    // one and is not needed.
    if (!reader.readCount("clip count", INT32_MAX, Where(), clipsStored, unused)) return;
    // Every clip the file holds; storage grows with what is actually read, so a
    // wild count in a short file costs nothing.
    const size_t fit = reader.input().remaining() / ClipHeaderBytes;
    // Reserves the smallest of the stored count, the clips that could fit in the remaining bytes
    // and 4096. A count of 1000000 with 2000 bytes left reserves 100. The 4096 limits this first
    // allocation only; the vector still grows past it.
    demoProject.clips.reserve(std::min<size_t>({static_cast<size_t>(clipsStored), fit, 4096}));
    for (int32_t j = 0; j < clipsStored; ++j) {
        const bool whole = reader.readClip(demoProject.clips, j, clipsStored);
        // Updated after each clip, also a failed one, so that clipCount equals clips.size()
        // however the loop ends.
        demoProject.clipCount = static_cast<int32_t>(demoProject.clips.size());
        if (!whole) return;
    }
    // Reached only when scenes and clips were read to the end, so leftover bytes are never taken
    // from the middle of a broken block.
    tracks::ByteReader& in = reader.input();
    demoProject.trailingBytes.assign(in.data + in.offset, in.data + in.size);
}

} // namespace

// ---- Loading entry points --------------------------------------------------

bool loadProjectBytes(const uint8_t* data, size_t size, const char* name, ProblemSink sink) {
    resetProject();
    // resetProject covers the scenes alone, so the scene count and the clip data are reset here by
    // hand.
    scene::sceneCount = 1;
    demoProject.clipCount = 0;
    demoProject.clips.clear();
    demoProject.trailingBytes.clear();
    ProblemLog log{name, sink};
    Reader reader(data, size, log);
    readProject(reader);
    // Needed after a partial read too, since the clips that were read whole are kept and must be
    // indexed.
    indexClips(demoProject);
    log.finish();
    // False means that a problem was reported, not that nothing was loaded: a file with one count
    // above its table returns false with the rest of its content in place.
    return log.count == 0;
}

bool loadProject(const char* path, ProblemSink sink) {
    // Read-only is enough: the file is never written here (asking for update
    // rights would fail on read-only media).
    std::vector<uint8_t> bytes;
    const platform::FileReadResult read = platform::readWholeFile(path, MaxProjectFileBytes, bytes);
    if (!read.ok()) {
        // The same reset as in loadProjectBytes, which is not reached on this path; without it the
        // previous project would stay loaded.
        resetProject();
        scene::sceneCount = 1;
        demoProject.clipCount = 0;
        demoProject.clips.clear();
        demoProject.trailingBytes.clear();
        indexClips(demoProject);
        ProblemLog log{path, sink};
        log.report("%s; the project keeps its reset values", read.reason);
        return false;
    }
    return loadProjectBytes(bytes.data(), bytes.size(), path, sink);
}

// ---- The writer ------------------------------------------------------------

namespace {

void writeObject(tracks::ByteWriter& out, const scene::SceneObject& object) {
    int32_t stored = 0;
    // The call stands outside the assert because it produces the word written below; inside, it
    // would vanish from builds with NDEBUG.
    const bool encodable = scene::encodeStoredKind(object.kind, object.flatNormals, stored);
    assert(encodable && "object kind has no stored form with its flatNormals");
    (void)encodable;
    // The twelve words must stay in the order in which readObject takes them from its header.
    out.writeInt32(object.model);
    out.writeInt32(object.culling);
    out.writeInt32(object.lighting);
    out.writeInt32(object.texturing);
    out.writeInt32(object.depthTest);
    out.writeFloat(object.specular);
    out.writeInt32(stored);
    out.writeInt32(object.shader);
    out.writeInt32(object.passMode[0]);
    out.writeInt32(object.passTexture[0]);
    out.writeInt32(object.passMode[1]);
    out.writeInt32(object.passTexture[1]);
    for (const auto& track : object.tracks) tracks::writeTrack(out, track);
}

// Field order mirrors readEmitter, including the spare word between timeOffset and lifeCut.
void writeEmitter(tracks::ByteWriter& out, const scene::Emitter& emitter) {
    out.writeInt32(emitter.texture);
    out.writeInt32(emitter.particleCount);
    out.writeInt32(emitter.depthTest);
    out.writeInt32(emitter.seed);
    out.writeFloat(emitter.timeOffset);
    out.writeInt32(emitter.spareValue);
    out.writeFloat(emitter.lifeCut);
    out.writeInt32(emitter.blendSrc);
    out.writeInt32(emitter.blendDst);
    out.writeInt32(emitter.particleKind);
    for (const auto& track : emitter.tracks) tracks::writeTrack(out, track);
}

void writeZone(tracks::ByteWriter& out, const scene::ParticleZone& zone) {
    out.writeInt32(zone.disabled);
    out.writeInt32(zone.mode);
    out.writeInt32(zone.spare);
    out.writeInt32(zone.target);
    for (const auto& track : zone.tracks) tracks::writeTrack(out, track);
}

} // namespace

std::vector<uint8_t> writeProject() {
    std::vector<uint8_t> bytes;
    tracks::ByteWriter out{bytes};
    assert(scene::sceneCount >= 0 && scene::sceneCount <= scene::MaxScenes && "scene count within the table");
    // The counts are written as they stand in the tables, each ahead of its elements, because the
    // reader has nothing else to tell it where a block ends.
    out.writeInt32(scene::sceneCount);
    for (int32_t s = 0; s < scene::sceneCount; ++s) {
        const scene::Scene& sc = scene::scenes[s];
        out.writeInt32(sc.objectCount);
        out.writeInt32(sc.cameraCount);
        for (int32_t j = 0; j < sc.objectCount; ++j) writeObject(out, sc.objects[j]);
        // Two separate loops, since the reader expects all view cameras before the first light
        // camera.
        for (int32_t c = 0; c < sc.cameraCount; ++c)
            for (const auto& track : sc.viewCameras[c].tracks) tracks::writeTrack(out, track);
        for (int32_t c = 0; c < sc.cameraCount; ++c)
            for (const auto& track : sc.lightCameras[c].tracks) tracks::writeTrack(out, track);
        out.writeInt32(sc.emitterCount);
        for (int32_t e = 0; e < sc.emitterCount; ++e) writeEmitter(out, sc.emitters[e]);
        out.writeInt32(sc.zoneCount);
        for (int32_t z = 0; z < sc.zoneCount; ++z) writeZone(out, sc.zones[z]);
    }
    assert(demoProject.clips.size() == static_cast<size_t>(demoProject.clipCount) && "clip count matches the table");
    // The loop below goes over the vector and not up to this number, so the two must agree or the
    // file would announce a different number of clips than it holds.
    out.writeInt32(demoProject.clipCount);
    for (const Clip& clip : demoProject.clips) {
        out.writeInt32(clip.paramCount);
        out.writeInt32(clip.clipKind);
        out.writeInt32(clip.layer);
        out.writeFloat(clip.start);
        out.writeFloat(clip.end);
        // Reading through the index operator gives 0 for entries that are not stored, so exactly
        // paramCount values are written even when the vector is shorter.
        for (int32_t i = 0; i < clip.paramCount; ++i) out.writeFloat(clip.params[i]);
    }
    // Goes last, where the reader picks up whatever follows the final clip.
    bytes.insert(bytes.end(), demoProject.trailingBytes.begin(), demoProject.trailingBytes.end());
    return bytes;
}

bool writeProjectFile(const char* path) {
    // Built before the file is opened, as opening with "wb" already empties an existing file.
    const std::vector<uint8_t> bytes = writeProject();
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that it runs after a short write too. Its result counts because
    // buffered data may not reach the file until then.
    return std::fclose(file) == 0 && written;
}

} // namespace timeline
