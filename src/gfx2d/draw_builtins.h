// The dialect's 2D drawing built-ins as the compiled game calls them. Each takes the
// graphics device from g_GraphicsDevice and does nothing (answers 0) without one.
// Colours are 0x00BBGGRR words; array pixels are 0xAABBGGRR. File names go through the
// data file-name resolver. Errors: 3 for a file that cannot be found or read.
#pragma once
#include <cstdint>

#include "core/rt_array.h"
#include "core/rt_string.h"

// ---- frame rate, targets, blending
void SetFrameRateLimit(float fps);
// n < 0: the main screen; otherwise off-screen target n.
void SelectDrawTarget(int32_t n);
void CreateOffscreenTarget(int32_t target, int32_t image, int32_t width, int32_t height);
// a in -1..1: 0 stores, a > 0 adds a x 255 / 256 of each pixel, a < 0 mixes. Answers the
// stored amount min(|a|, 1), or 1 when blending is off.
float SetAlphaBlend(float a);
// value < 1: image copies skip key-coloured pixels; else they draw them.
void SetTransparencyTest(float value);
void IgnoredDisplayOption(float value);
// mode limited to 0..3; the viewport becomes the whole draw target.
void SetScreenRotation(int32_t mode);
// Size of the current draw target (screen sides exchanged in rotation modes 1 and 3).
void GetDrawTargetSize(float* width, float* height);

// ---- pixels, rectangles, lines
uint32_t ReadScreenPixel(int32_t x, int32_t y);
void SetScreenPixel(int32_t x, int32_t y, uint32_t colour);
void FillRectangle(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
void DrawLineSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);

// ---- images
void DrawImageAt(int32_t n, int32_t x, int32_t y);
void DrawImageFrame(int32_t n, int32_t frame, int32_t x, int32_t y);
void DrawImageStretched(int32_t n, int32_t x, int32_t y, int32_t width, int32_t height);
// Scaled about the image's centre.
void DrawImageZoomed(int32_t n, int32_t x, int32_t y, float scaleX, float scaleY);
void DrawImageRotate(int32_t n, int32_t x, int32_t y, float angle);
void DrawImageRotoZoom(int32_t n, int32_t x, int32_t y, float angle, float zoom);
void SetImageFrameSize(int32_t n, int32_t frameWidth, int32_t frameHeight);
void GetImageSizeInt(int32_t n, int32_t* width, int32_t* height);
void GetImageSize(float n, float* width, float* height);
int32_t GrabScreenRegion(int32_t n, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t TestImageCollision(int32_t a, int32_t xa, int32_t ya, int32_t b, int32_t xb, int32_t yb);
int32_t TestFrameCollision(int32_t a, int32_t fa, int32_t xa, int32_t ya, int32_t b, int32_t fb,
                           int32_t xb, int32_t yb);

// ---- text (in the current font)
// Proportional spacing when the flag is set, else whole cells.
void DrawTextAt(const RtString& text, float x, float y, int32_t proportional);
int32_t MeasureTextWidth(const RtString& text, int32_t proportional);
void GetFontCellSizeInt(int32_t* width, int32_t* height);
void GetFontCellSize(float* width, float* height);
// Highest free font number, or -1.
int32_t FindFreeFontSlot();

// ---- loading and saving
// An empty name only resets image n.
void LoadImageFile(const RtString& name, int32_t n);
// As LoadImageFile, but an empty name is error 3 like any missing file.
void LoadImageFileAnyName(const RtString& name, int32_t n);
// LoadImageFile, then the animation frame size when the image has a width.
void LoadImageFrames(const RtString& name, int32_t n, int32_t frameWidth, int32_t frameHeight);
void LoadBackgroundImage(const RtString& name);
// Cross-fades from the current screen to the picture over ms milliseconds (frames are
// presented meanwhile); the picture becomes the background.
void FadeInBackgroundImage(const RtString& name, float ms);
void SaveImageFile(const RtString& name, int32_t n);
void SaveScreenshotFile(const RtString& name);

// ---- image <-> integer array (0xAABBGGRR per element, rows top to bottom)
int32_t LoadImageFileToArray(const RtString& name, int32_t* width, int32_t* height,
                             RtArray<int32_t>& array);
int32_t ArrayToImage(RtArray<int32_t>& array, int32_t n, int32_t width, int32_t height);
int32_t ImageToArray(RtArray<int32_t>& array, int32_t n);
