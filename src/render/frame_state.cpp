/*
 * Gives the shared frame globals their storage and start-up values; -1 means no shader slot or no
 * object, 0 no program or query.
 */
#include "render/frame_state.h"

namespace render {

uint32_t screenWidth = 800;
uint32_t screenHeight = 600;
int32_t currentScene = 0;
int32_t currentCamera = 0;
int32_t aoMode = 0;
uint32_t geometryPassProgram = 0;
bool copyThroughMemory = false;
int32_t currentShader = -1;
float currentModelFrame = 0.0f;
bool objectPickPass = false;
uint32_t pickQuery = 0;
int32_t pickedObject = -1;
int32_t pickEnclosingObject = -1;
std::array<float, MaxUniformValues> uniformValues{};

} // namespace render
