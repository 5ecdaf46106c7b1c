// Placeholder until the particle emitters are built: every slot stays inactive.
#include "scene/particles.h"

namespace scene {

std::array<EmitterState, MaxEmitters> emitterStates{};
std::array<ZoneState, MaxParticleZones> zoneStates{};

void evaluateEmitters(float) {
    for (auto& e : emitterStates) e.active = 0;
    for (auto& z : zoneStates) z.active = 0;
}

void drawEmitter(int, float, float, float, int32_t, float, float, float, float, float, float, float, int32_t, float,
                 int32_t) {}

} // namespace scene
