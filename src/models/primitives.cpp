// models/primitives: kind table, dispatcher and shape generators.
#include "models/primitives.h"

#include <cstring>

#include "render/numeric.h"
#include "render/random.h"

namespace models {

const PrimitiveKindInfo* primitiveKindInfo(int) { return nullptr; }
int primitiveKindByName(const char*) { return -1; }
const char* primitiveKindName(int) { return "kind"; }
void runPrimitive(int, int) { render::seedRandom(10); }
render::Vec3 rotateAboutAxis(const render::Vec3& p, const render::Vec3&, float) { return p; }
render::Vec3 faceCentroid(const MeshSlot&, int) { return {0, 0, 0}; }
int meshParameter(const PrimitiveRecord& record, int p) { return render::truncToInt32(record.params[p]); }

} // namespace models
