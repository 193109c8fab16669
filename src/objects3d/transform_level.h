// One level of the engine's transform stack and the float 4 x 4 matrix helpers.
// Matrices are 16 floats, column-major: element [r + 4c] is row r, column c, and
// M = M x X makes X apply to points first.
#pragma once
#include <cstdint>

void SetIdentity4(float m[16]);
// m := m x x, in place.
void MultiplyMatrix4(float m[16], const float x[16]);
// The rotation by angle degrees about (x, y, z); false (out the identity) for an axis
// too short to turn about.
bool RotationMatrix4(float angle, float x, float y, float z, float out[16]);
// out := m applied to the point (x, y, z, 1), without the projective row; out may be p.
void TransformPoint3(const float m[16], const float p[3], float out[3]);
// In place: the inverse of a rotation-plus-translation matrix (3 x 3 block transposed,
// translation -(R^T t)). Scale or shear are not undone.
void InvertRigidMatrix4(float m[16]);

enum { kMaxLevelRotations = 16, kMaxLevelMatrices = 16 };

// A level collects a position, a scale, rotations and extra matrices, and turns them
// into its matrix on demand. It keeps the matrix it starts from apart, so the matrix
// is always recomputed from the start and the current lists: a rotation added after
// an update is applied once, not on top of the previous result.
struct TransformLevel {
  int32_t matrixCount;
  int32_t rotationCount;
  float rotations[kMaxLevelRotations][4];  // angle in degrees, axis x, y, z
  float scale[3];
  float position[3];
  float matrices[kMaxLevelMatrices][16];
  float start[16];
  float matrix[16];  // start x matrices x translation x rotations x scale, once valid
  int32_t valid;

  // Identity start, nothing collected.
  void Reset();
  // Starts again from the given matrix (identity when null) with empty lists.
  void Restart(const float* from);
  void Update();
};
