// editor/model_json: the readable authoring form of an E3D file (records
// with kind names and named parameters, the ten file meshes) and the export of
// built meshes. Turning a file into JSON and back gives the same bytes.
#pragma once
#include <string>

#include "models/e3d_file.h"
#include "timeline/json.h"

namespace editor {

// The file as JSON text.
std::string modelToJson(const models::E3DFile& file);
// Reads JSON text into a file; false with one line in `error` naming the place.
bool modelFromJson(const std::string& text, models::E3DFile& file, std::string& error);
// The same for the source file `file`: message is one line in the place form,
// a record's place labelled with its kind ("models/knot.json: records[3] (torus): ...").
bool modelFromSource(const std::string& file, const std::string& text, models::E3DFile& model,
                     std::string& message);

} // namespace editor
