/*
 * Builds and combines column-major 4 x 4 float matrices, and lets a transform level rebuild its
 * matrix from its start matrix and its collected pieces. Update multiplies the start by the extra
 * matrices in list order, then the translation, then the rotations from last added to first, then
 * the scale, each on the right, so the scale reaches points first. Restart clears the lists and
 * leaves the level invalid; Reset then marks it valid, since with empty lists the matrix equals
 * the start. Update does nothing while valid is set, so adding pieces must clear valid for them to
 * count.
 */
#include "objects3d/transform_level.h"

#include <cmath>
#include <cstring>

void SetIdentity4(float m[16]) {
  memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void MultiplyMatrix4(float m[16], const float x[16]) {
  for (int r = 0; r < 4; r++) {
    // The row is copied first because its entries are overwritten as each column is written;
    // result (r, c) is row r of m dotted with column c of x.
    float row[4] = {m[r], m[r + 4], m[r + 8], m[r + 12]};
    for (int c = 0; c < 4; c++)
      m[r + 4 * c] = row[0] * x[4 * c] + row[1] * x[1 + 4 * c] + row[2] * x[2 + 4 * c] + row[3] * x[3 + 4 * c];
  }
}

bool RotationMatrix4(float angle, float x, float y, float z, float out[16]) {
  // Degrees to radians.
  float a = angle * 0.017453292f;
  float s = sinf(a), c = cosf(a);
  SetIdentity4(out);
  // A single nonzero component takes the exact axis-aligned matrix whatever its length, only its
  // sign choosing the direction; e.g. (0, 0, -5) turns about -z.
  int axes = (x != 0.0f) + (y != 0.0f) + (z != 0.0f);
  if (axes == 1) {
    if (x != 0.0f) {
      float t = x > 0 ? s : -s;
      out[5] = out[10] = c;
      out[6] = t;
      out[9] = -t;
    } else if (y != 0.0f) {
      float t = y > 0 ? s : -s;
      out[0] = out[10] = c;
      out[2] = -t;
      out[8] = t;
    } else {
      float t = z > 0 ? s : -s;
      out[0] = out[5] = c;
      out[1] = t;
      out[4] = -t;
    }
    return true;
  }
  float len = sqrtf(x * x + y * y + z * z);
  // Axes of length 0.0001 or less, and NaN lengths, give false with out left as the identity.
  if (!((double)len > 0.0001)) return false;
  x /= len;
  y /= len;
  z /= len;
  float t = 1.0f - c;
  out[0] = c + x * x * t;
  out[1] = x * y * t + z * s;
  out[2] = x * z * t - y * s;
  out[4] = x * y * t - z * s;
  out[5] = c + y * y * t;
  out[6] = y * z * t + x * s;
  out[8] = x * z * t + y * s;
  out[9] = y * z * t - x * s;
  out[10] = c + z * z * t;
  return true;
}

void TransformPoint3(const float m[16], const float p[3], float out[3]) {
  float x = p[0], y = p[1], z = p[2];
  out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
  out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
  out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

void InvertRigidMatrix4(float m[16]) {
  float o[16];
  memcpy(o, m, sizeof o);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) m[4 * c + r] = o[4 * r + c];
  // Minus the transposed rotation applied to the old translation; e.g. an identity rotation with
  // translation (1, 2, 3) gives (-1, -2, -3).
  m[12] = -(o[12] * o[0] + o[13] * o[1] + o[14] * o[2]);
  m[13] = -(o[12] * o[4] + o[13] * o[5] + o[14] * o[6]);
  m[14] = -(o[12] * o[8] + o[13] * o[9] + o[14] * o[10]);
  m[3] = m[7] = m[11] = 0.0f;
  m[15] = 1.0f;
}

void TransformLevel::Reset() {
  Restart(nullptr);
  valid = 1;
}

void TransformLevel::Restart(const float* from) {
  if (from) memcpy(start, from, sizeof start);
  else SetIdentity4(start);
  memcpy(matrix, start, sizeof matrix);
  valid = 0;
  matrixCount = 0;
  rotationCount = 0;
  scale[0] = scale[1] = scale[2] = 1.0f;
  position[0] = position[1] = position[2] = 0.0f;
}

void TransformLevel::Update() {
  if (valid) return;
  float m[16];
  memcpy(m, start, sizeof m);
  for (int32_t k = 0; k < matrixCount; k++) MultiplyMatrix4(m, matrices[k]);
  // An all-zero translation is skipped; it would not change the product.
  if (position[0] != 0.0f || position[1] != 0.0f || position[2] != 0.0f) {
    float t[16];
    SetIdentity4(t);
    t[12] = position[0];
    t[13] = position[1];
    t[14] = position[2];
    MultiplyMatrix4(m, t);
  }
  // Multiplied from last to first, so the first added rotation reaches points first, right after
  // the scale; a rotation whose axis is refused is skipped.
  for (int32_t k = rotationCount - 1; k >= 0; k--) {
    float r[16];
    const float* q = rotations[k];
    if (RotationMatrix4(q[0], q[1], q[2], q[3], r)) MultiplyMatrix4(m, r);
  }
  if (scale[0] != 1.0f || scale[1] != 1.0f || scale[2] != 1.0f) {
    float s[16];
    SetIdentity4(s);
    s[0] = scale[0];
    s[5] = scale[1];
    s[10] = scale[2];
    MultiplyMatrix4(m, s);
  }
  memcpy(matrix, m, sizeof matrix);
  valid = 1;
}
