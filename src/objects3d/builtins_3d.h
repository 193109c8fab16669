// The dialect's 3D built-ins: thin entries on the one engine (g_Rainbows3D) and the
// graphics device. Without an engine they do nothing and answer 0; object numbers
// outside 0..4095 and frame numbers outside an object's frames give neutral answers.
#pragma once
#include <cstdint>

#include "core/rt_array.h"
#include "core/rt_string.h"

struct Builtin3DState {
  int32_t boundImage = -1;   // bound before every object drawing built-in
  int32_t secondImage = -1;  // kept, never used
  int32_t savedCullMode = 0;
};
extern Builtin3DState g_Builtin3DState;

// ---- objects, building and loading
void StartObject3D(int32_t obj);
// colour 0x00BBGGRR, or -1..-3 to switch to triangles / strip / fan, -4 white.
void AddVertex3D(float x, float y, float z, float u, float v, int32_t colour);
void StartStrip();
void NewFrame3D(int32_t frame);
void EndObject3D();
void ScaleObject(int32_t obj, float sx, float sy, float sz);
// An object file or a scene, found through the data resolver; a name not found does nothing.
void LoadObjectFile(const RtString& name, int32_t obj);
// Writes the object's first mesh; answers 1 whatever happened.
int32_t SaveObjectFile(const RtString& name, int32_t obj);

// ---- camera, modes and transforms
void SetCameraProjection(float zNear, float zFar, float fovDegrees);
void SetCamera(float ex, float ey, float ez, float cx, float cy, float cz);
void SetCameraUp(float x, float y, float z);
// Only the sign counts: 1 culls back faces, -1 front faces, 0 none.
void SetCullMode3D(int32_t mode);
void Enable3DMode(int32_t on);
void ClearDepthBuffer();
void Reset2DView();
void SetScale3D(float x, float y, float z);
void SetPosition3D(float x, float y, float z);
// Takes only a one-dimensional array of exactly 16 elements (column-major).
void MultiplyMatrix3D(RtArray<float>& m);
void PushMatrix3D();
// The current level matrix into m (reshaped to 16 elements when it has another shape).
void GetMatrix3D(RtArray<float>& m);

// ---- drawing
void SetObjectTexture(int32_t image, int32_t secondImage);
void DrawObject3D(int32_t obj, int32_t frame);
void DrawObjectTween3D(int32_t obj, int32_t frame, int32_t frame2, float factor, int32_t flag);

// ---- queries, the object placed by the current level matrix
float RayDistance3D(int32_t obj, int32_t frame, float sx, float sy, float sz, float dx, float dy, float dz);
int32_t ObjectHitsSphere3D(int32_t obj, int32_t frame, float radius, float x, float y, float z);
int32_t ObjectHitsBox3D(int32_t obj, int32_t frame, float cx, float cy, float cz, float sx, float sy, float sz);
int32_t SphereHitsBox3D(float x, float y, float z, float radius, float sx, float sy, float sz);
// The triangle (within its frame's list) that decided the last query; 0 after a miss.
int32_t GetLastHitTriangle();
// Triangle t, counted over all meshes of the object in order, as a 3 x 9 array: per
// corner x, y, z, u, v, colour word, nx, ny, nz. All zero when there is no such triangle.
void GetTriangle3D(int32_t obj, int32_t frame, int32_t t, RtArray<float>& out);
// Screen (top-down y) and depth 0..1 <-> world. The two are exact inverses. 1 when done
// (outputs written), 0 otherwise (outputs untouched).
int32_t ScreenToWorld(float x, float y, float depth, float& outX, float& outY, float& outZ);
int32_t WorldToScreen(float x, float y, float z, float& outX, float& outY, float& outDepth);

// ---- diagnostics and entries without effect
// Prints the text and a line end when the project's debug flag is set.
void PrintDebugText3D(const char* text);
void DrawText3D(const RtString& text, float a, float b, float c, float d);
void DrawPoint3D(float x, float y, float z, float size, float colour);
void DrawLine3D(float x1, float y1, float z1, float x2, float y2, float z2, float width, float colour);
void Ignored3DDrawHook(int32_t value, float a, float b, float c, float d);
void Ignored3DOption4(float a, float b, float c, float d);
void Ignored3DOption3(float a, float b, float c);
void Ignored3DOption9(float a, float b, float c, float d, float e, float f, float g, float h, float i);
void Ignored3DOption2(float a, float b);
void Ignored3DPair(float a, float b);
// Values 0..1 for a feature without effect here: does nothing.
void Ignored3DByteArray(RtArray<float>& a);
