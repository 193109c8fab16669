// Collision and picking queries of the 3D engine (the members are declared with the
// engine in rainbows3d.h) and the screen/world conversions.
#pragma once
#include <cstdint>

// The index in its frame's triangle list of the first vertex of the triangle that
// decided the last ray, sphere or box query; -1 when none did.
extern int32_t lastHitVertex;

// World point -> window x, y (counted down from the top) and depth 0..1 through the
// view matrix v, the projection p and the viewport {x, y, width, height}. 0 (nothing
// written) when the point projects to w = 0.
int ProjectPoint(float x, float y, float z, float* outX, float* outY, float* outDepth,
                 const int32_t viewport[4], const float p[16], const float v[16]);
// Window x, y (counted up from the bottom) and depth 0..1 -> world point, the inverse
// of (p x v). 0 (nothing written) when p x v cannot be inverted or the point lies at
// infinity.
int UnprojectPoint(float x, float y, float depth, float* outX, float* outY, float* outZ,
                   const int32_t viewport[4], const float p[16], const float v[16]);
