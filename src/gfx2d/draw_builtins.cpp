/*
 * Bridges the compiled program's 2D built-ins to the graphics device: each fetches
 * g_GraphicsDevice, does nothing or answers 0 without one, and forwards to an OpenGLRainbows
 * method after narrowing floats with TruncateToInt32. File loaders clear the runtime error first,
 * resolve names through g_DataResolver, and on failure set error 3 and log the name and any found
 * path. Image loads reset the target slot beforehand so a failed load leaves it empty. Screen
 * image slots 0, 1 and 2 hold the background, the incoming picture and the captured screen during
 * a fade. Pixel arrays convert to and from decoded pictures, four bytes packed little-endian per
 * element.
 */
#include "gfx2d/draw_builtins.h"

#include <cmath>

#include "core/clocks.h"
#include "core/current_font.h"
#include "core/error_state.h"
#include "core/frame_hook.h"
#include "core/little_endian.h"
#include "core/saturate.h"
#include "files/error_log.h"
#include "files/file_resolver.h"
#include "gfx2d/decoded_image.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/image_files.h"
#include "gfx2d/image_surface.h"
#include "gfx2d/screen_buffer.h"
#include "gl/swr_context.h"

namespace {

OpenGLRainbows* Device() { return g_GraphicsDevice; }

// Null strings read as empty, so name checks and logging get a valid pointer.
const char* Text(const RtString& s) { return s.c_str() ? s.c_str() : ""; }

// Resolves a data file name into path; false (error 3 set) when it is not found.
bool Resolve(const RtString& name, char (&path)[kResolvedPathSize]) {
  if (ResolveFilePath(g_DataResolver, Text(name), path, 1)) return true;
  SetRuntimeError(kErrNoSuchFile);
  return false;
}

// ResetImage comes before any check, so an empty name or a failed load leaves image n empty. With
// emptyNameResets false, an empty name goes on to Resolve and fails as a missing file.
void LoadImageCommon(const RtString& name, int32_t n, bool emptyNameResets) {
  ClearRuntimeError();
  OpenGLRainbows* d = Device();
  if (!d) return;
  d->ResetImage(n);
  if (emptyNameResets && Text(name)[0] == 0) return;
  char path[kResolvedPathSize];
  if (!Resolve(name, path)) {
    LogLoadFailure("image", Text(name), nullptr);
  } else if (!d->LoadImage(n, path, d->imageColourKey)) {
    SetRuntimeError(kErrNoSuchFile);
    LogLoadFailure("image", Text(name), path);
  }
}

// path: where the file was found (null when the name did not resolve).
void BackgroundMissing(OpenGLRainbows* d, const RtString& name, const char* path) {
  SetRuntimeError(kErrNoSuchFile);
  LogLoadFailure("image", Text(name), path);
  // The background slot is emptied and the clear colour set to 0.
  d->ReleaseScreenImage(0);
  d->SetClearColour(0);
}

// Reads the bytes R, G, B, A as a little-endian word, giving 0xAABBGGRR; ArrayToImage splits words
// back the same way.
int32_t PackPixel(const uint8_t* p) {
  return (int32_t)LoadLe32(p);
}

}  // namespace

// ---- frame rate, targets, blending

void SetFrameRateLimit(float fps) {
  // fps is truncated with saturation: 29.97 becomes 29.
  if (OpenGLRainbows* d = Device()) d->SetFrameRate(TruncateToInt32(fps));
}

void SelectDrawTarget(int32_t n) {
  OpenGLRainbows* d = Device();
  if (!d) return;
  // Negative numbers select the main screen; any other goes to UseTarget as unsigned.
  if (n < 0) d->UseMainScreen();
  else d->UseTarget((uint32_t)n);
}

void CreateOffscreenTarget(int32_t target, int32_t image, int32_t width, int32_t height) {
  if (OpenGLRainbows* d = Device())
    if (OpenGLRainbows::ValidTarget(target)) d->CreateTarget((uint32_t)target, image, width, height);
}

float SetAlphaBlend(float a) {
  OpenGLRainbows* d = Device();
  if (!(a < 0.0f || a > 0.0f)) {  // 0 (and NaN): blending off
    g_Screen.SetBlend(0);
    g_SwrContext.SetBlendCallback(nullptr);
    if (d) d->alpha = 1.0f;
    return 1.0f;
  }
  // Example: a = 0.5 gives t = 127; a = 0.002 gives t = 0, raised to 1 so a tiny nonzero amount
  // keeps blending on instead of reading as 0. Negative amounts are held at -1 or below the same
  // way.
  const int32_t t = TruncateToInt32(a * 255.0f);  // saturated, then clamped by the screen
  g_Screen.SetBlend(a < 0.0f ? (t < -1 ? t : -1) : (t > 1 ? t : 1));
  // The rasterizer is given the screen's pixel writer as its blend callback, so it writes through
  // the same function as 2D drawing.
  g_SwrContext.SetBlendCallback(g_Screen.pixelWriter);
  // a = -2 stores 1; a = -0.5 stores 0.5.
  const float stored = std::fabs(a) < 1.0f ? std::fabs(a) : 1.0f;
  if (d) d->alpha = stored;
  return stored;
}

void SetTransparencyTest(float value) {
  if (OpenGLRainbows* d = Device()) d->SetAlphaChannelFlag(value);
}

void IgnoredDisplayOption(float value) {
  if (OpenGLRainbows* d = Device()) d->IgnoredOption(value);
}

void SetScreenRotation(int32_t mode) {
  OpenGLRainbows* d = Device();
  if (!d) return;
  // Clamped: 7 becomes 3, -1 becomes 0.
  d->rotationMode = mode < 0 ? 0 : mode > 3 ? 3 : mode;
  d->SetViewport(0, 0, 0, 0);
}

void GetDrawTargetSize(float* width, float* height) {
  OpenGLRainbows* d = Device();
  int32_t w = 0, h = 0;
  if (d) {
    const int32_t t = d->currentTarget;
    // An off-screen target answers its image's size, unaffected by rotation.
    if (OpenGLRainbows::ValidTarget(t)) {
      d->GetImageSize(d->targets[t].image, &w, &h);
    } else if (d->rotationMode == 1 || d->rotationMode == 3) {
      w = d->height;
      h = d->width;
    } else {
      w = d->width;
      h = d->height;
    }
  }
  if (width) *width = (float)w;
  if (height) *height = (float)h;
}

// ---- pixels, rectangles, lines

uint32_t ReadScreenPixel(int32_t x, int32_t y) {
  OpenGLRainbows* d = Device();
  return d ? d->GetPixel(x, y) : 0;
}

void SetScreenPixel(int32_t x, int32_t y, uint32_t colour) {
  if (OpenGLRainbows* d = Device()) d->SetPixel(x, y, colour);
}

void FillRectangle(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  if (OpenGLRainbows* d = Device()) d->FillRect(x, y, width, height, colour);
}

void DrawLineSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (OpenGLRainbows* d = Device()) d->DrawLine(x1, y1, x2, y2, colour);
}

// ---- images

void DrawImageAt(int32_t n, int32_t x, int32_t y) {
  if (OpenGLRainbows* d = Device()) d->DrawImage(n, x, y);
}

void DrawImageFrame(int32_t n, int32_t frame, int32_t x, int32_t y) {
  if (OpenGLRainbows* d = Device()) d->DrawFrame(n, frame, x, y);
}

void DrawImageStretched(int32_t n, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (OpenGLRainbows* d = Device()) d->DrawImageStretched(n, x, y, width, height);
}

void DrawImageZoomed(int32_t n, int32_t x, int32_t y, float scaleX, float scaleY) {
  OpenGLRainbows* d = Device();
  if (!d || !OpenGLRainbows::ValidImage(n)) return;
  int32_t w = 0, h = 0;
  d->GetImageSize(n, &w, &h);
  // Example: w = 100, scaleX = 2 gives W = 200, drawn from x - 50 so the centre stays at x + 50.
  const float W = (float)w * scaleX, H = (float)h * scaleY;
  d->DrawImageStretched(n, TruncateToInt32((float)x - (W - (float)w) / 2), TruncateToInt32((float)y - (H - (float)h) / 2),
                        TruncateToInt32(W), TruncateToInt32(H));
}

void DrawImageRotate(int32_t n, int32_t x, int32_t y, float angle) {
  if (OpenGLRainbows* d = Device()) d->DrawImageRotated(n, x, y, angle, 1.0f);
}

void DrawImageRotoZoom(int32_t n, int32_t x, int32_t y, float angle, float zoom) {
  if (OpenGLRainbows* d = Device()) d->DrawImageRotated(n, x, y, angle, zoom);
}

void SetImageFrameSize(int32_t n, int32_t frameWidth, int32_t frameHeight) {
  OpenGLRainbows* d = Device();
  // Frame sizes are stored only for a loaded image, cut to 16 bits.
  if (!d || !OpenGLRainbows::ValidImage(n) || d->images[n].width < 1) return;
  d->SetFrameSize(n, (uint16_t)frameWidth, (uint16_t)frameHeight);
}

void GetImageSizeInt(int32_t n, int32_t* width, int32_t* height) {
  OpenGLRainbows* d = Device();
  int32_t w = 0, h = 0;
  if (d) d->GetImageSize(n, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void GetImageSize(float n, float* width, float* height) {
  int32_t w = 0, h = 0;
  // The image number is truncated from the float.
  GetImageSizeInt(TruncateToInt32(n), &w, &h);
  if (width) *width = (float)w;
  if (height) *height = (float)h;
}

int32_t GrabScreenRegion(int32_t n, int32_t x, int32_t y, int32_t width, int32_t height) {
  OpenGLRainbows* d = Device();
  return d ? d->GrabRegion(n, x, y, width, height) : 0;
}

int32_t TestImageCollision(int32_t a, int32_t xa, int32_t ya, int32_t b, int32_t xb, int32_t yb) {
  OpenGLRainbows* d = Device();
  return d ? d->ImagesCollide(a, xa, ya, b, xb, yb) : 0;
}

int32_t TestFrameCollision(int32_t a, int32_t fa, int32_t xa, int32_t ya, int32_t b, int32_t fb,
                           int32_t xb, int32_t yb) {
  OpenGLRainbows* d = Device();
  return d ? d->FramesCollide(a, fa, xa, ya, b, fb, xb, yb) : 0;
}

// ---- text

void DrawTextAt(const RtString& text, float x, float y, int32_t proportional) {
  // Text is always drawn in the program's current font.
  if (OpenGLRainbows* d = Device()) d->DrawText((int32_t)GetCurrentFont(), Text(text), x, y, proportional);
}

int32_t MeasureTextWidth(const RtString& text, int32_t proportional) {
  OpenGLRainbows* d = Device();
  return d ? d->TextWidth((int32_t)GetCurrentFont(), Text(text), proportional) : 0;
}

void GetFontCellSizeInt(int32_t* width, int32_t* height) {
  OpenGLRainbows* d = Device();
  int32_t w = 0, h = 0;
  if (d) d->GetFontCellSize((int32_t)GetCurrentFont(), &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void GetFontCellSize(float* width, float* height) {
  int32_t w = 0, h = 0;
  GetFontCellSizeInt(&w, &h);
  if (width) *width = (float)w;
  if (height) *height = (float)h;
}

int32_t FindFreeFontSlot() {
  OpenGLRainbows* d = Device();
  return d ? d->FindFreeFont() : -1;
}

// ---- loading and saving

void LoadImageFile(const RtString& name, int32_t n) { LoadImageCommon(name, n, true); }

void LoadImageFileAnyName(const RtString& name, int32_t n) { LoadImageCommon(name, n, false); }

void LoadImageFrames(const RtString& name, int32_t n, int32_t frameWidth, int32_t frameHeight) {
  // A failed load leaves width 0 (the image was reset), so no frame size is set then.
  LoadImageFile(name, n);
  OpenGLRainbows* d = Device();
  if (d && OpenGLRainbows::ValidImage(n) && d->images[n].width > 0)
    d->SetFrameSize(n, (uint16_t)frameWidth, (uint16_t)frameHeight);
}

void LoadBackgroundImage(const RtString& name) {
  ClearRuntimeError();
  OpenGLRainbows* d = Device();
  if (!d) return;
  char path[kResolvedPathSize];
  // Resolved directly rather than through Resolve, because BackgroundMissing sets error 3 itself
  // and also clears the background.
  const bool found = ResolveFilePath(g_DataResolver, Text(name), path, 1);
  if (!found || !d->LoadScreenImage(0, path)) {
    BackgroundMissing(d, name, found ? path : nullptr);
    return;
  }
  // A loaded background is drawn at once.
  d->DrawScreenImage(0);
}

void FadeInBackgroundImage(const RtString& name, float ms) {
  ClearRuntimeError();
  OpenGLRainbows* d = Device();
  if (!d) return;
  char path[kResolvedPathSize];
  // A name that does not resolve clears the background and skips the fade.
  if (!ResolveFilePath(g_DataResolver, Text(name), path, 1)) {
    BackgroundMissing(d, name, nullptr);
    return;
  }
  // Slot 2 holds the current screen and slot 1 the new picture; a picture that fails to load is
  // only logged and the fade still runs.
  d->CaptureScreenImage(2);
  if (!d->LoadScreenImage(1, path)) LogLoadFailure("image", Text(name), path);
  // The background slot is freed and the clear colour set to 0 while the fade runs.
  d->ReleaseScreenImage(0);
  d->SetClearColour(0);
  // Whole ticks: a float of ms since start would step by 2 ms past 2^24 ms and by 256 ms
  // past 2^31; the unsigned difference stays exact, over the tick count's wrap too.
  // An ms <= 0, infinite or NaN puts a outside (0, 1) or makes it NaN, as does a frame
  // under a millisecond: the fade ends after its first frame.
  const uint32_t start = TicksSinceStart();
  // Starts at 0.9 so the first frame already shows some of the new picture. Example: ms = 1000
  // with 250 ticks gone gives a = 0.75, the old screen blended at 0.75 and the new one at 0.25.
  float a = 0.9f;
  do {
    SetAlphaBlend(a);
    d->DrawScreenImage(2);
    SetAlphaBlend(1.0f - a);
    d->DrawScreenImage(1);
    RunFrameEnd();
    a = 1.0f - (float)(TicksSinceStart() - start) / ms;
  } while (a > 0.0f && a < 1.0f);
  // Blending off, the new picture is drawn plain and captured into slot 0 as the background; both
  // temporary slots are freed.
  SetAlphaBlend(0.0f);
  d->DrawScreenImage(1);
  d->CaptureScreenImage(0);
  d->ReleaseScreenImage(1);
  d->ReleaseScreenImage(2);
  RunFrameEnd();
}

void SaveImageFile(const RtString& name, int32_t n) {
  ClearRuntimeError();
  OpenGLRainbows* d = Device();
  if (!d || !d->SaveImage(n, Text(name))) SetRuntimeError(kErrNoSuchFile);
}

void SaveScreenshotFile(const RtString& name) {
  ClearRuntimeError();
  OpenGLRainbows* d = Device();
  if (!d || !d->SaveScreenshot(Text(name))) SetRuntimeError(kErrNoSuchFile);
}

// ---- image <-> integer array

int32_t LoadImageFileToArray(const RtString& name, int32_t* width, int32_t* height,
                             RtArray<int32_t>& array) {
  OpenGLRainbows* d = Device();
  char path[kResolvedPathSize];
  DecodedImage picture;
  if (!Resolve(name, path)) {
    LogLoadFailure("image", Text(name), nullptr);
    return 0;
  }
  // Without a device a fixed key word is used.
  if (!LoadAnyImage(picture, path, d ? d->imageColourKey : 0x008000FFu, true)) {
    LogLoadFailure("image", Text(name), path);
    return 0;
  }
  // Called only when alpha came from the colour key rather than from the file.
  if (!picture.ownAlpha) BleedTransparentTexels(picture);
  // The sides are written before the pixel check, so they are set even when 0 is answered below.
  if (width) *width = picture.width;
  if (height) *height = picture.height;
  // Readers refuse sides above kMaxImageSide, so count is at most 2^28 and fits the int32 passed
  // to ResizeExact.
  const int64_t count = (int64_t)picture.width * picture.height;
  if (count <= 0 || !picture.pixels) return 0;
  array.ResizeExact((int32_t)count);
  if (!array.data) return 0;  // no memory (the program end is under way)
  for (int64_t i = 0; i < count; ++i) array.data[i] = PackPixel(picture.pixels + 4 * i);
  return 1;
}

int32_t ArrayToImage(RtArray<int32_t>& array, int32_t n, int32_t width, int32_t height) {
  OpenGLRainbows* d = Device();
  if (!d || width <= 0 || height <= 0) return 0;
  const int64_t count = (int64_t)width * height;
  // The array must hold exactly width x height elements across all its extents; the product is
  // 64-bit so large sides cannot wrap to a match.
  if (count != ArrayElementCount(array.extent0, array.extent1, array.extent2, array.extent3) ||
      !array.data)
    return 0;
  DecodedImage picture;
  // Allocate refuses sides above kMaxImageSide and answers 0 then.
  if (!picture.Allocate(width, height)) return 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t v = (uint32_t)array.data[i];
    uint8_t* p = picture.pixels + 4 * i;
    // Splits each 0xAABBGGRR word back into bytes R, G, B, A.
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
  }
  // LoadImageFromDecoded resets image n first, so a failure leaves it empty.
  return d->LoadImageFromDecoded(n, picture, d->imageColourKey);
}

int32_t ImageToArray(RtArray<int32_t>& array, int32_t n) {
  OpenGLRainbows* d = Device();
  if (!d || !OpenGLRainbows::ValidImage(n)) return 0;
  int32_t w = 0, h = 0;
  // An image with no pixels answers 0 before any copy is made.
  d->GetImageSize(n, &w, &h);
  const int64_t count = (int64_t)w * h;
  if (count <= 0) return 0;
  DecodedImage picture;
  if (!d->CopyImageToDecoded(n, picture)) return 0;
  array.ResizeExact((int32_t)count);
  if (!array.data) return 0;  // no memory (the program end is under way)
  for (int64_t i = 0; i < count; ++i) array.data[i] = PackPixel(picture.pixels + 4 * i);
  return 1;
}
