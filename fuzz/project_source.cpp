// Harness: the project source reader and writer. A source that compiles,
// written by the source writer, compiles to the same bytes; the writer's text
// is a fixed point; a refusal is one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/project_source.h"
#include "editor/source_writer.h"
#include "timeline/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const editor::ManifestNames names = editor::manifestNames(
        "Textures: 2 data/tex/a.png data/tex/b.png Models: 2 data/models/m.e3d data/models/n.h "
        "Shaders: 1 data/shaders/s.vert data/shaders/s.frag Music: data/music.ogg");
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string message;
    timeline::Json document;
    std::string error;
    const bool parsed = timeline::parseJson(text, document, error);
    if (!editor::projectFromSource("p.json", text, names, message)) {
        if (message.empty() || message.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    if (!parsed) std::abort();
    const std::vector<uint8_t> binary = timeline::writeProject();
    const std::string written = editor::writeProjectSource(document);
    if (!editor::projectFromSource("p.json", written, names, message)) std::abort();
    if (timeline::writeProject() != binary) std::abort();
    timeline::Json again;
    if (!timeline::parseJson(written, again, error) || editor::writeProjectSource(again) != written) std::abort();
    return 0;
}
