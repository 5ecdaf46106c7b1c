// scene/object_drawing: draws one scene object at one scene time — its GL
// switches, colour, material and light 0's specular level, its shader program
// with uniforms fed from the object's tracks — and hands the geometry to model
// drawing. Every GL change is bracketed by an attribute push and pop; only the
// per-frame globals (currentShader, currentModelFrame, shapeParameter,
// uniformValues) keep the last object's values.
// Depends on the scene tables, tracks, the manifest's textures and shader
// programs, the built-in geometry program and model drawing.
#pragma once
#include <cstdint>

#include "models/model_drawing.h"

namespace scene {

// Tracks 13 to 24 feed uniforms 0 to 11; later uniforms get this value.
inline constexpr int TrackedUniforms = 12;
inline constexpr float UntrackedUniformValue = 0.0f;

// Draws object objectIndex of scene sceneIndex. keepBlend 0 sets the object's
// blend factors (source alpha for both); 1 keeps the caller's (particle copies).
void drawObject(int objectIndex, int sceneIndex, float time, int keepBlend);

// Binds the program of currentShader and feeds its uniforms from the object's
// tracks in currentScene; without a program, binds the built-in geometry
// program when aoMode > 0. The last texture unit chosen stays active.
void applyObjectShader(int objectIndex, float time);

// The texture a TextureRef names: manifest texture r >= 0, or render target
// -r - 1 with unit -r - 1 made active. A reference naming nothing loaded gives
// texture 0 and no unit change; reference 0 (the reset value) is never reported.
models::PassTexture textureForRef(int32_t ref, bool& namesNothing);

} // namespace scene
