// The graphics device: construction, video start-up, release, and the targets and
// viewport that every frame starts from.
#include "gfx2d/graphics_device.h"

#include <cstdio>
#include <new>

#include "core/clocks.h"
#include "core/program_end.h"
#include "core/project_settings.h"
#include "files/error_log.h"
#include "gfx2d/font_set.h"
#include "gfx2d/image_surface.h"
#include "gfx2d/screen_buffer.h"
#include "gl/swr_context.h"

// Null until CreateGraphicsDevice and again after ReleaseGraphicsDevice, which clears it before
// deleting.
OpenGLRainbows* g_GraphicsDevice = nullptr;

OpenGLRainbows::OpenGLRainbows() {
  for (auto& font : glyphMetrics)
    for (auto& e : font) e = GlyphMetrics{0, 0, 0.0f, 0.0f};
  for (auto& t : targets) t.image = 0;
  // -1 means drawing goes to the screen; UseMainScreen and UseTarget test it to decide whether to
  // switch back.
  currentTarget = -1;
  screenImages = new ImageSurface[kScreenImageCount];
  fonts = new FontSet[kFontCount];
  alpha = 0.0f;
  clearEachFrame = 1;
  clearDepthOnce = 1;
  width = height = 0;
  bitsPerPixel = 0;
  active = 0;
  videoFlags = 0;
  viewportX = viewportY = viewportWidth = viewportHeight = 0;
  landscape = 0;
  rotationMode = 0;
  imageColourKey = 0x008000FF;
  fontColourKey = 0;
  engine3D = nullptr;
  nextFrameDue = 0.0;
  // The same 2 ms that SetFrameRate gives for a rate of 0 or less.
  frameTime = 2.0f;
  polygonImage = -1;
}

OpenGLRainbows::~OpenGLRainbows() {
  // Drawing returns to the screen first, so no draw buffer points into the surfaces freed below.
  UseMainScreen();
  for (int32_t n = 0; n < kScreenImageCount; n++) screenImages[n].Release();
  delete[] fonts;
  delete[] screenImages;
  if (g_SwrContext.texturePixels) g_SwrContext.SetTexture(nullptr, 0, 0);
}

// Compares pointers: image n is a target when its pixel block is the draw buffer of the 2D screen
// or of the rasterizer; an image without pixels never is.
bool OpenGLRainbows::DrawingInto(int32_t n) const {
  const ImageSurface* s = images.Find(n);
  return s && s->pixels && (g_Screen.drawBuffer == s->pixels || g_SwrContext.colourBuffer == s->pixels);
}

void OpenGLRainbows::LeaveImageAsTarget(int32_t n) {
  if (DrawingInto(n)) LeaveTarget();
}

void OpenGLRainbows::LeaveTarget() {
  SwitchBackToScreen();
  SetViewport(0, 0, 0, 0);
}

void OpenGLRainbows::ResetImageRecord(int32_t n) {
  // The target is left before Release, so neither draw buffer keeps pointing at freed pixels.
  LeaveImageAsTarget(n);
  images[n].Release();
  ImageInfo& info = imageInfo[n];
  info.scaleX = info.scaleY = 1.0f;
  info.textureWidth = info.textureHeight = 0xFFFF;
  info.imageWidth = info.imageHeight = 0;
}

// Always four int arguments, with unused ones passed as 0; snprintf cuts longer lines to fit the
// 160-byte buffer.
static void LogLine(const char* format, int a, int b, int c, int d) {
  char line[160];
  snprintf(line, sizeof line, format, a, b, c, d);
  WriteErrorLog(line);
}

int OpenGLRainbows::Init(int32_t screenWidth, int32_t screenHeight, int32_t framesPerSecond,
                         uint32_t flags) {
  // The frame rate is set before the first Flip paces against it.
  SetFrameRate(framesPerSecond);
  videoFlags = flags;
  WriteErrorLog("SDL_init video\n");
  const SDL_VideoInfo* vi = SDL_GetVideoInfo();
  // Without video info the desktop reads as 0 x 0 at 0 bits, which also leaves landscape 0.
  int desktopW = vi ? vi->current_w : 0, desktopH = vi ? vi->current_h : 0;
  int desktopBits = vi && vi->vfmt ? vi->vfmt->BitsPerPixel : 0;
  ProjectSettings.displayWidth = desktopW;
  ProjectSettings.displayHeight = desktopH;
  landscape = desktopW > desktopH ? 1 : 0;
  LogLine("SDL_GetVideoInfo = %dx%d @ %d bpp\n", desktopW, desktopH, desktopBits, 0);
  LogLine("Setting video mode: %dx%dx%d fl=%x\n", screenWidth, screenHeight, 16, SDL_DOUBLEBUF);
  // The mode is always 16 bits with double buffering; the flags argument is only stored.
  if (!SDL_SetVideoMode(screenWidth, screenHeight, 16, SDL_DOUBLEBUF)) {
    // Without a screen there is nothing to play: the caller ends the program.
    char line[400];
    snprintf(line, sizeof line, "SetVideoMode failed: %s\n", SDL_GetError());
    WriteErrorLog(line);
    fputs(line, stdout);
    fflush(stdout);
    return 0;
  }
  LogLine("SDL_SetVideoMode seems to be %d\n", 1, 0, 0, 0);
  // This runs before g_Screen.Create, so it is repeated after the first flip, once the screen
  // exists.
  SetViewport2D();
  bitsPerPixel = 16;
  width = screenWidth;
  height = screenHeight;
  active = 0;
  g_Screen.Create(0, screenWidth, screenHeight, 0);
  WriteErrorLog("get accurate timer - 1st call\n");
  // Taken from the clock just before the first Flip, so its wait is measured from now.
  nextFrameDue = TicksSinceStart();
  WriteErrorLog("flip - 1st call\n");
  // The result is ignored: a quit taken here has already set the quit request, which the caller's
  // next PumpEvents answers.
  Flip();
  WriteErrorLog("init fbo\n");
  WriteErrorLog("can't use framebuffer object\n");  // off-screen targets are plain images
  WriteErrorLog("2D VP\n");
  SetViewport2D();
  WriteErrorLog("OGRB init [OK]\n");
  return 1;
}

// ---- targets and viewport

void OpenGLRainbows::SwitchBackToScreen() {
  g_Screen.SetDrawTarget(nullptr, 0, 0);
  // Draw buffers, pitch and viewport are each put back to the screen's, undoing everything
  // UseTarget changes.
  g_SwrContext.SetDrawBuffers(g_Screen.colourBuffer, g_Screen.depthBuffer, g_Screen.screenHeight);
  g_SwrContext.pitch = g_Screen.screenWidth;
  g_SwrContext.SetViewport(0, 0, g_Screen.screenWidth, g_Screen.screenHeight);
}

void OpenGLRainbows::UseMainScreen() {
  // The screen is re-bound only when a target was in use; the viewport is reset either way.
  if (currentTarget != -1) SwitchBackToScreen();
  currentTarget = -1;
  SetViewport(0, 0, 0, 0);
}

void OpenGLRainbows::UseTarget(uint32_t slot) {
  // The previous target is left first, so switching straight from one target to another starts
  // from the screen.
  if (currentTarget != -1) {
    SwitchBackToScreen();
    SetViewport(0, 0, 0, 0);
  }
  // Stored even for an out-of-range slot or an empty image; drawing then stays on the screen, but
  // the next switch still goes back through SwitchBackToScreen.
  currentTarget = (int32_t)slot;
  if (slot >= (uint32_t)kTargetCount) return;  // drawing stays on the screen
  const int32_t m = targets[slot].image;
  if (!ValidImage(m) || images[m].Empty()) return;  // nothing to draw into
  ImageSurface& s = images[m];
  s.BecomeDrawTarget();
  // The depth buffer is the screen's: a target with more pixels than the screen draws
  // without depth rather than writing past it.
  const bool depthFits = (int64_t)s.width * s.height <= (int64_t)g_Screen.pixelCount;
  g_SwrContext.SetDrawBuffers(s.pixels, depthFits ? g_Screen.depthBuffer : nullptr, s.height,
                              s.rowHasKey);
  g_SwrContext.pitch = s.width;  // rows of the target are its own width apart
  // The viewport uses the record's image size, while the pitch above is the surface width.
  g_SwrContext.SetViewport(0, 0, imageInfo[m].imageWidth, imageInfo[m].imageHeight);
}

void OpenGLRainbows::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int32_t W = g_Screen.width, H = g_Screen.height;
  // Either side being 0 or less sets both to the screen's. Example with a 320 x 240 screen: (300,
  // 0, 50, 0) becomes 320 x 240, then is cut to w 20, h 240.
  if (w <= 0 || h <= 0) {
    w = W;
    h = H;
  }
  // In 64 bits: any x, y, w and h may be given, and their sums must not overflow.
  if ((int64_t)x + w > W) w = (int32_t)((int64_t)W - x);
  if ((int64_t)y + h > H) h = (int32_t)((int64_t)H - y);
  // A viewport starting at or past the right edge shrinks to the last column, 1 pixel wide; the
  // same holds for rows below.
  if (w <= 0) {
    w = 1;
    x = W - 1;
  }
  if (h <= 0) {
    h = 1;
    y = H - 1;
  }
  viewportX = x;
  viewportY = y;
  viewportWidth = w;
  viewportHeight = h;
  // Negative x or y stay in the rasterizer's viewport, while the 2D clip origin is clamped to 0.
  g_Screen.originX = x > 0 ? x : 0;
  g_Screen.originY = y > 0 ? y : 0;
  g_Screen.clipWidth = g_Screen.originX + w > W ? W - g_Screen.originX : w;
  g_Screen.clipHeight = g_Screen.originY + h > H ? H - g_Screen.originY : h;
  g_SwrContext.SetCullFace(0x404);
  g_SwrContext.LoadIdentity();
  g_SwrContext.Set3DMode(0);
  g_SwrContext.SetViewport(x, y, w, h);
  g_SwrContext.SetOrtho(0, w, h, 0, -1.0f, 1.0f);
}

void OpenGLRainbows::SetViewport2D() {
  SetViewport(0, 0, 0, 0);
  polygonImage = -1;
  g_SwrContext.SetTexture(nullptr, 0, 0);
  g_Screen.SetBlend(0);
  g_SwrContext.SetBlendCallback(nullptr);
  alpha = 1.0f;
}

void OpenGLRainbows::SetClearColour(uint32_t colour) {
  // 0xFFFFFFFF turns clearing off and keeps the stored clear colour; any other colour also clears
  // the screen at once.
  if (colour == 0xFFFFFFFFu) {
    clearEachFrame = 0;
    return;
  }
  clearEachFrame = 1;
  g_Screen.clearColour = ColourWordTo565(colour);
  g_Screen.Clear();
}

// ---- the one device

static void ReleaseDeviceStep() { ReleaseGraphicsDevice(); }

OpenGLRainbows* CreateGraphicsDevice() {
  // Repeated calls return the same device, and the shut-down step and check are registered again
  // each time.
  if (!g_GraphicsDevice) g_GraphicsDevice = new OpenGLRainbows;
  SetShutdownStep(kShutdownGraphicsDevice, ReleaseDeviceStep);
  SetGraphicsDeviceCheck(GraphicsDeviceExists);
  return g_GraphicsDevice;
}

void ReleaseGraphicsDevice() {
  OpenGLRainbows* d = g_GraphicsDevice;
  // The global is cleared before the delete, so a second call deletes null.
  g_GraphicsDevice = nullptr;
  delete d;
}

bool GraphicsDeviceExists() { return g_GraphicsDevice != nullptr; }
