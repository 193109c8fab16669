// The device's drawing operations: viewport queries, rectangles, lines and pixels,
// images and animation frames (plain, stretched, rotated), screen images, grabs,
// collisions, text, and the rotation transforms between program and turned screen.
// Every number from the program is range-checked: out of range draws nothing and
// answers 0.
#include <cmath>
#include <cstring>

#include "gfx2d/font_set.h"
#include "core/saturate.h"
#include "gfx2d/frame_grid.h"
#include "gfx2d/graphics_device.h"
#include "gfx2d/image_surface.h"
#include "gfx2d/screen_buffer.h"
#include "gl/swr_context.h"

// ---- targets and viewport

void OpenGLRainbows::CreateTarget(uint32_t slot, int32_t image, int32_t w, int32_t h) {
  // An out-of-range slot changes nothing, not even the image it already holds.
  if (slot >= (uint32_t)kTargetCount) return;
  // A failed create leaves the slot empty: drawing to it then stays on the screen
  // instead of going into whatever image the slot held before.
  targets[slot].image = kNoTargetImage;
  if (!ValidImage(image)) return;
  // The image is reset before the size is checked, so a bad size still leaves it empty and the
  // slot without a target.
  ResetImage(image);
  if (w <= 0 || h <= 0 || w > kMaxTargetSide || h > kMaxTargetSide) return;
  if (!images[image].LoadBlank(w, h, imageColourKey)) return;  // the key throughout
  // Records the new sides in imageInfo, as the other image loads do.
  NoteImageSize(image, w, h);
  targets[slot].image = image;
}

void OpenGLRainbows::SetScreenSize(int32_t w, int32_t h) {
  width = w;
  height = h;
  // The old viewport no longer fits the new size; all-zero arguments are also used by
  // SetScreenRotation to make the viewport the whole draw target.
  SetViewport(0, 0, 0, 0);
}

// Answers one static record shared by every call, so the next call overwrites it; callers copy the
// four values (x, y, width, height) before asking again.
const int32_t* OpenGLRainbows::GetViewport() {
  static int32_t record[4];
  record[0] = viewportX;
  record[1] = viewportY;
  record[2] = viewportWidth;
  record[3] = viewportHeight;
  return record;
}

// ---- screen drawing

void OpenGLRainbows::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  // Widened to 64 bits so flipping a negative size cannot overflow: w = INT32_MIN gives W = 2^31,
  // which SaturateToInt32 caps. Example: x = 10, w = -3 gives X = 8, W = 3, columns 8 to 10.
  int64_t X = x, Y = y, W = w, H = h;
  // A negative size ends the rectangle at the starting column or row.
  if (W < 0) {
    X += 1 + W;
    W = -W;
  }
  if (H < 0) {
    Y += 1 + H;
    H = -H;
  }
  // After a flip only the start can fall below the 32-bit range (x = INT32_MIN, w = -5); then
  // nothing is drawn.
  if (X < INT32_MIN) return;
  if (Y < INT32_MIN) return;
  g_Screen.FillRect((int32_t)X, (int32_t)Y, SaturateToInt32(W), SaturateToInt32(H), ColourWordTo565(colour));
}

void OpenGLRainbows::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  g_Screen.DrawLine(x0, y0, x1, y1, ColourWordTo565(colour));
}

void OpenGLRainbows::SetPixel(int32_t x, int32_t y, uint32_t colour) {
  // The screen origin is added in 64 bits and the result checked against the buffer before any
  // write; MarkKeyRowsFor is told about the single row py before the pixel goes in.
  const int64_t px = (int64_t)x + g_Screen.originX, py = (int64_t)y + g_Screen.originY;
  if (!g_Screen.drawBuffer || px < 0 || py < 0 || px >= g_Screen.width || py >= g_Screen.height)
    return;
  const uint16_t c = ColourWordTo565(colour);
  g_Screen.MarkKeyRowsFor(c, py, py + 1);
  g_Screen.pixelWriter(g_Screen.drawBuffer + py * g_Screen.width + px, c);
}

uint32_t OpenGLRainbows::GetPixel(int32_t x, int32_t y) {
  int32_t ux, uy;
  // The program point is mapped back to the turned screen before reading, and the 565 value is
  // widened to a colour word.
  UnrotatePoint(x, y, &ux, &uy);
  return Rgb565ToColourWord(g_Screen.ReadPixel(ux, uy));
}

// ---- images

void OpenGLRainbows::DrawImage(int32_t n, int32_t x, int32_t y) {
  if (!ValidImage(n)) return;
  const ImageSurface& s = images[n];
  // Blit takes a source start and a source end corner, so the whole picture is (0, 0) to (width,
  // height).
  s.Blit(x, y, 0, 0, s.width, s.height);
}

void OpenGLRainbows::DrawFrame(int32_t n, int32_t frame, int32_t x, int32_t y) {
  if (!ValidImage(n) || frame < 0) return;
  const ImageInfo& info = imageInfo[n];
  const ImageSurface& s = images[n];
  // Frame drawing needs both frame sides set and pixels present.
  if (!info.frameWidth || !info.frameHeight || s.Empty()) return;
  // r is the frame's source rectangle; its far corner (x + w, y + h) is passed as Blit's end.
  const FrameRect r = FrameSource(s.width, info, frame);
  if (r.x >= s.width || r.y >= s.height) return;  // beyond the image
  s.Blit(x, y, (int32_t)r.x, (int32_t)r.y, (int32_t)(r.x + r.w), (int32_t)(r.y + r.h));
}

void OpenGLRainbows::DrawImageStretched(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!ValidImage(n)) return;
  // The far corner is formed in 64 bits and saturated; a negative w or h puts it left of or above
  // the start.
  images[n].BlitStretched(x, y, SaturateToInt32((int64_t)x + w), SaturateToInt32((int64_t)y + h));
}

void OpenGLRainbows::DrawImageRotated(int32_t n, int32_t x, int32_t y, float angle, float zoom) {
  if (!ValidImage(n)) return;
  // One static scratch surface is reused by every call, keeping its buffer between draws.
  static ImageSurface scratch;
  const ImageSurface& s = images[n];
  if (s.Empty()) return;
  s.RotateInto(angle, scratch);
  if (scratch.Empty()) return;
  // The rotated copy is usually larger than the source; shifting by half the growth keeps the
  // centres together. Example: a 10 x 10 image rotated into 14 x 14 is drawn at x - 2, y - 2.
  const int64_t w = s.width, h = s.height, sw = scratch.width, sh = scratch.height;
  if (zoom == 1.0f) {
    scratch.Blit(SaturateToInt32(x - (sw - w) / 2), SaturateToInt32(y - (sh - h) / 2), 0, 0, scratch.width,
                 scratch.height);
    return;
  }
  // fabs makes a negative zoom draw at the positive size. Example: sw = 14, w = 10, zoom 2 gives
  // zw = 28 and left = x - (28 - 10) / 2 = x - 9.
  const int64_t zw = TruncateToInt32(std::fabs((float)sw * zoom));
  const int64_t zh = TruncateToInt32(std::fabs((float)sh * zoom));
  const int64_t left = x - (zw - w) / 2, top = y - (zh - h) / 2;
  scratch.BlitStretched(SaturateToInt32(left), SaturateToInt32(top), SaturateToInt32(left + zw), SaturateToInt32(top + zh));
}

void OpenGLRainbows::DrawScreenImage(int32_t n) {
  if (!ValidScreenImage(n)) return;
  const ImageSurface& s = screenImages[n];
  // Screen images are drawn from the top-left corner at their own size.
  s.Blit(0, 0, 0, 0, s.width, s.height);
}

void OpenGLRainbows::ResetImage(int32_t n) {
  if (ValidImage(n)) ResetImageRecord(n);
}

void OpenGLRainbows::ReleaseScreenImage(int32_t n) {
  if (ValidScreenImage(n)) screenImages[n].Release();
}

void OpenGLRainbows::CaptureScreenImage(int32_t n) {
  if (!ValidScreenImage(n)) return;
  // The screen is captured and drawn on next: an off-screen target is left by the
  // rasterizer as by the 2D screen (its picture may be freed next).
  if (!g_Screen.DrawingOnScreen() || g_SwrContext.colourBuffer != g_Screen.colourBuffer)
    LeaveTarget();
  // The whole screen is taken, with the image colour key.
  screenImages[n].GrabRect(0, 0, g_Screen.width, g_Screen.height, imageColourKey);
}

int OpenGLRainbows::GrabRegion(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!ValidImage(n)) return 0;
  ImageSurface& s = images[n];
  // Asked before the grab, since GrabRect replaces the picture the target was drawing into.
  const bool grabsItsOwnTarget = DrawingInto(n);
  s.GrabRect(x, y, SaturateToInt32((int64_t)x + w), SaturateToInt32((int64_t)y + h), imageColourKey);
  if (grabsItsOwnTarget) LeaveTarget();  // the old pixels are gone
  ImageInfo& info = imageInfo[n];
  // The grab's size becomes both image and texture size, and the frame size is cleared, so a
  // grabbed image draws as one frame.
  info.textureWidth = info.imageWidth = (uint16_t)s.width;
  info.textureHeight = info.imageHeight = (uint16_t)s.height;
  info.frameWidth = info.frameHeight = 0;
  info.scaleX = info.scaleY = 1.0f;
  return 1;
}

int OpenGLRainbows::LoadImageFromDecoded(int32_t n, const DecodedImage& picture,
                                         uint32_t colourKey) {
  if (!ValidImage(n)) return 0;
  ResetImage(n);
  // The slot was reset first, so an empty or failed picture leaves image n empty and answers 0.
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels) return 0;
  if (!images[n].LoadFromPixels(picture.pixels, picture.width, picture.height, colourKey))
    return 0;
  NoteImageSize(n, picture.width, picture.height);
  return 1;
}

void OpenGLRainbows::NoteImageSize(int32_t n, int32_t w, int32_t h) {
  ImageInfo& info = imageInfo[n];
  info.textureWidth = info.imageWidth = (uint16_t)w;
  info.textureHeight = info.imageHeight = (uint16_t)h;
  info.scaleX = info.scaleY = 1.0f;
}

void OpenGLRainbows::ReleaseAllImages() {
  for (int32_t n = 0; n < kImageCount; ++n)
    if (images.Find(n)) ResetImage(n);  // slots never used are empty already
  for (int32_t n = 0; n < kScreenImageCount; ++n) ReleaseScreenImage(n);
}

void OpenGLRainbows::SetFrameSize(int32_t n, uint16_t frameWidth, uint16_t frameHeight) {
  if (!ValidImage(n)) return;
  imageInfo[n].frameWidth = frameWidth;
  imageInfo[n].frameHeight = frameHeight;
}

void OpenGLRainbows::GetImageSize(int32_t n, int32_t* w, int32_t* h) {
  const bool ok = ValidImage(n);
  if (w) *w = ok ? images[n].width : 0;
  if (h) *h = ok ? images[n].height : 0;
}

int32_t OpenGLRainbows::FindFreeImage() {
  // Searched downward from just below kFontImageBase, so the highest free number comes first and
  // slots from kFontImageBase on, which hold font pictures (see TextWidth), are never offered; -1
  // when all are taken.
  for (int32_t n = kFontImageBase - 1; n >= 0; --n) {
    const ImageSurface* s = images.Find(n);  // a slot never used is free; looking makes nothing
    if (!s || s->width == 0) return n;
  }
  return -1;
}

int OpenGLRainbows::ImagesCollide(int32_t a, int32_t xa, int32_t ya, int32_t b, int32_t xb,
                                  int32_t yb) {
  // A missing or empty image on either side never collides.
  if (!ValidImage(a) || !ValidImage(b) || images[a].Empty() || images[b].Empty()) return 0;
  return ImageSurface::SurfacesOverlap(images[a], xa, ya, images[b], xb, yb);
}

int OpenGLRainbows::FramesCollide(int32_t a, int32_t fa, int32_t xa, int32_t ya, int32_t b,
                                  int32_t fb, int32_t xb, int32_t yb) {
  if (!ValidImage(a) || !ValidImage(b) || fa < 0 || fb < 0) return 0;
  const ImageSurface &sa = images[a], &sb = images[b];
  if (sa.Empty() || sb.Empty()) return 0;
  // Frames whose places on the screen do not meet cannot hit: most tests end here, before
  // the frames are looked up.
  const ImageInfo &ia = imageInfo[a], &ib = imageInfo[b];
  // An image without frames counts as one frame of its full size; the height choice keys on
  // frameWidth as well.
  const int64_t wa = ia.frameWidth ? ia.frameWidth : sa.width;
  const int64_t ha = ia.frameWidth ? ia.frameHeight : sa.height;
  const int64_t wb = ib.frameWidth ? ib.frameWidth : sb.width;
  const int64_t hb = ib.frameWidth ? ib.frameHeight : sb.height;
  if (ImageSurface::RectsMeet(xa, ya, wa, ha, xb, yb, wb, hb).None()) return 0;
  // When the image is narrower than one frame (s.width / frameWidth is 0), frames are taken as
  // stacked downward: frame 3 of 16-high frames starts at y = 48. An unframed image gives the
  // whole picture.
  auto rect = [this](int32_t n, int32_t f) {
    const ImageInfo& info = imageInfo[n];
    const ImageSurface& s = images[n];
    if (!info.frameWidth) return FrameRect{0, 0, s.width, s.height};
    FrameRect r = FrameSource(s.width, info, f);
    if (!(s.width / info.frameWidth))
      r = {0, (int64_t)f * info.frameHeight, info.frameWidth, info.frameHeight};
    return r;
  };
  const FrameRect ra = rect(a, fa), rb = rect(b, fb);
  // A frame beyond its image has nothing that could hit.
  if (ra.x >= sa.width || ra.y >= sa.height || rb.x >= sb.width || rb.y >= sb.height) return 0;
  return ImageSurface::FramesOverlap(sa, xa, ya, (int32_t)ra.x, (int32_t)ra.y, (int32_t)ra.w,
                                     (int32_t)ra.h, sb, xb, yb, (int32_t)rb.x, (int32_t)rb.y,
                                     (int32_t)rb.w, (int32_t)rb.h);
}

// ---- fonts and text

void OpenGLRainbows::DrawText(int32_t font, const char* text, float x, float y,
                              int proportional) {
  // An invalid font or null text draws nothing.
  if (!ValidFont(font) || !text) return;
  fonts[font].DrawText(text, TruncateToInt32(x), TruncateToInt32(y),
                       proportional ? glyphMetrics[font] : nullptr);
}

int32_t OpenGLRainbows::TextWidth(int32_t font, const char* text, int proportional) {
  if (!ValidFont(font) || !text) return 0;
  if (!proportional) {
    // Fixed spacing: the font picture is 16 cells across, so a cell is a sixteenth of its width;
    // for the 128-wide built-in font that is 8, and "abc" measures 24.
    const int64_t cell = imageInfo[kFontImageBase + font].imageWidth >> 4;
    return SaturateToInt32((int64_t)std::strlen(text) * cell);
  }
  int64_t sum = 0;
  // Bytes are read unsigned so codes above 127 index glyphMetrics 128..255 instead of going
  // negative; the sum is 64-bit and saturated.
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
    sum += glyphMetrics[font][*p].advance;
  return SaturateToInt32(sum);
}

void OpenGLRainbows::GetFontCellSize(int32_t font, int32_t* w, int32_t* h) {
  const bool ok = ValidFont(font);
  if (w) *w = ok ? fonts[font].cellWidth : 0;
  if (h) *h = ok ? fonts[font].cellHeight : 0;
}

int32_t OpenGLRainbows::FindFreeFont() {
  // A font slot is free when its cell width is 0; the highest free number is answered first.
  for (int32_t n = kFontCount - 1; n >= 0; --n)
    if (fonts[n].cellWidth == 0) return n;
  return -1;
}

// ---- rotation transforms (w, h: the device size). Program values can be anything:
// the arithmetic is 64-bit and the results saturate to 32 bits.

namespace {

// Negation in 64 bits: Negated(INT32_MIN) saturates to INT32_MAX.
int32_t Negated(int32_t v) { return SaturateToInt32(-(int64_t)v); }
// Mirrored(320, 0) is 319 and Mirrored(320, 319) is 0.
int32_t Mirrored(int32_t size, int32_t v) { return SaturateToInt32((int64_t)size - 1 - v); }

}  // namespace

// Program point to device point. Mode 1 with w = 320 sends (0, 0) to (319, 0); mode 2 mirrors both
// axes; any mode outside 1..3 leaves the point as it is.
void OpenGLRainbows::RotatePoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const {
  const int32_t w = width, h = height;
  switch (rotationMode) {
    case 1: *outX = Mirrored(w, y); *outY = x; break;
    case 2: *outX = Mirrored(w, x); *outY = Mirrored(h, y); break;
    case 3: *outX = y; *outY = Mirrored(h, x); break;
    default: *outX = x; *outY = y; break;
  }
}

// Inverse of RotatePoint for each mode: in mode 1, (319, 0) comes back to (0, 320 - 1 - 319) = (0,
// 0); mode 2 is its own inverse.
void OpenGLRainbows::UnrotatePoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const {
  const int32_t w = width, h = height;
  switch (rotationMode) {
    case 1: *outX = y; *outY = Mirrored(w, x); break;
    case 2: *outX = Mirrored(w, x); *outY = Mirrored(h, y); break;
    case 3: *outX = Mirrored(h, y); *outY = x; break;
    default: *outX = x; *outY = y; break;
  }
}

// Directions have no size to mirror against, so only signs and axes change: mode 1 turns (1, 0)
// into (0, 1) and (0, 1) into (-1, 0).
void OpenGLRainbows::RotateVector(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const {
  switch (rotationMode) {
    case 1: *outX = Negated(y); *outY = x; break;
    case 2: *outX = Negated(x); *outY = Negated(y); break;
    case 3: *outX = y; *outY = Negated(x); break;
    default: *outX = x; *outY = y; break;
  }
}

// The float form negates directly, with no saturation.
void OpenGLRainbows::RotateVector(float x, float y, float* outX, float* outY) const {
  switch (rotationMode) {
    case 1: *outX = -y; *outY = x; break;
    case 2: *outX = -x; *outY = -y; break;
    case 3: *outX = y; *outY = -x; break;
    default: *outX = x; *outY = y; break;
  }
}

void OpenGLRainbows::RotatePointAndVector(int32_t* x, int32_t* y, int32_t* vx,
                                          int32_t* vy) const {
  // Modes outside 1..3 leave point and vector untouched; the vector is copied before its
  // components are overwritten. Mode 1 turns (1, 0) into (0, -1).
  if (rotationMode < 1 || rotationMode > 3) return;
  RotatePoint(*x, *y, x, y);
  const int32_t dx = *vx, dy = *vy;
  switch (rotationMode) {
    case 1: *vx = dy; *vy = Negated(dx); break;
    case 2: *vx = Negated(dx); *vy = Negated(dy); break;
    default: *vx = Negated(dy); *vy = dx; break;
  }
}

// ---- flags, hooks

int OpenGLRainbows::SetActiveFlag() {
  active = 1;
  return 1;
}

int OpenGLRainbows::ClearActiveFlag() {
  active = 0;
  return 1;
}

// Values below 1 turn the screen's alphaChannel on; 1 and above turn it off, as does NaN, which
// compares false.
void OpenGLRainbows::SetAlphaChannelFlag(float value) { g_Screen.alphaChannel = value < 1.0f; }

// Accepted and ignored, as are the two hooks below.
void OpenGLRainbows::IgnoredOption(float) {}
void OpenGLRainbows::DrawText3D(int32_t, const char*, float) {}
void OpenGLRainbows::Draw3DHook(float, float, float) {}

// Finds what the screen stores for imageColourKey: the key is written at program point (4, 4), a
// screen position picked per rotation mode is read, and the old pixel there is put back. A key of
// 0 answers 0 without touching the screen.
uint32_t OpenGLRainbows::ProbeColourKey() {
  if (imageColourKey == 0) return 0;
  const int32_t w = width, h = height;
  int32_t px = 4, py = 4;
  switch (rotationMode) {
    case 1: px = 4; py = w - 5; break;
    case 2: px = w - 5; py = h - 5; break;
    case 3: px = h - 5; py = 4; break;
    default: break;
  }
  // Saved before the write so the probe leaves the screen as it was.
  const uint16_t saved = g_Screen.ReadPixel(px, py);
  SetPixel(4, 4, imageColourKey);
  const uint32_t p = g_Screen.ReadPixel(px, py);
  // Restored straight into the buffer at (4, 4) plus the origin, the place SetPixel wrote.
  const int64_t bx = 4 + (int64_t)g_Screen.originX, by = 4 + (int64_t)g_Screen.originY;
  if (g_Screen.drawBuffer && bx < g_Screen.width && by < g_Screen.height)
    g_Screen.pixelWriter(g_Screen.drawBuffer + by * g_Screen.width + bx, saved);
  // Each 565 field is moved to the top of its byte: red 0xF800 gives 0xF8000000, green 0x07E0
  // gives 0x00FC0000, blue 0x001F gives 0x0000F800.
  return ((p >> 11) << 27) | (((p >> 5) & 0x3F) << 18) | ((p & 0x1F) << 11);
}
