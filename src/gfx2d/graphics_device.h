// The graphics device: video mode, images, screen images, fonts, off-screen targets,
// the 2D viewport, event pump, flip and frame pacing. One instance, reached through
// g_GraphicsDevice (null before start-up creates it and after shut-down).
//
// Numbers from the program are checked at every entry: images 0..65535, screen images
// 0..7, fonts 0..31, targets 0..31. A number out of range draws nothing and answers 0.
#pragma once
#include <SDL.h>
#include <cstdint>

#include "gfx2d/decoded_image.h"
#include "gfx2d/glyph_metrics.h"
#include "gfx2d/image_slots.h"
#include "gfx2d/image_surface.h"

struct FontSet;
class Rainbows3D;

constexpr int32_t kImageCount = 65536;
constexpr int32_t kScreenImageCount = 8;
constexpr int32_t kFontCount = 32;
constexpr int32_t kTargetCount = 32;
constexpr int32_t kFontImageBase = 65504;  // image-info records 65504 + font describe the fonts
constexpr int32_t kEventBudget = 256;      // events one pump pass takes at most

// Sizes and animation frames of one numbered image.
struct ImageInfo {
  float scaleX, scaleY;                 // image size / texture size
  uint16_t textureWidth, textureHeight;
  uint16_t imageWidth, imageHeight;
  uint16_t frameWidth, frameHeight;     // cuts the image into animation frames
};

struct OffscreenTarget {
  int32_t image;  // kNoTargetImage after a failed create
};
constexpr int32_t kNoTargetImage = -1;
// Off-screen targets are at most this wide and high (a 4096 x 4096 target already
// takes 32 MB, and 64 MB more while it is made).
constexpr int32_t kMaxTargetSide = 4096;

class OpenGLRainbows {
 public:
  OpenGLRainbows();
  virtual ~OpenGLRainbows();
  OpenGLRainbows(const OpenGLRainbows&) = delete;
  OpenGLRainbows& operator=(const OpenGLRainbows&) = delete;

  // Video start-up: opens the video mode, creates the software screen, starts the pacing
  // clock and flips once; 1. A refused video mode is logged and printed with SDL's reason
  // and answers 0 at once (nothing else set up).
  int Init(int32_t screenWidth, int32_t screenHeight, int32_t framesPerSecond, uint32_t videoFlags);

  // ---- per frame (event pump, flip, pacing)
  // Drains up to 256 SDL events into the key queue and the pause state; 0 on a quit event.
  int PumpEvents();
  // Presents the frame, prepares the next one's background and waits for its due time;
  // 0 on a quit event.
  int Flip();
  void SetFrameRate(int32_t framesPerSecond);
  // Handles one event the way PumpEvents does; 0 for SDL_QUIT, else 1.
  static int TakeEvent(const SDL_Event& event);

  // ---- targets and viewport
  void UseMainScreen();
  void UseTarget(uint32_t slot);
  void CreateTarget(uint32_t slot, int32_t image, int32_t width, int32_t height);
  void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
  void SetViewport2D();
  void SetScreenSize(int32_t w, int32_t h);
  const int32_t* GetViewport();  // x, y, width, height

  // ---- screen drawing (colours are 0x00BBGGRR)
  void SetClearColour(uint32_t colour);
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
  void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
  void SetPixel(int32_t x, int32_t y, uint32_t colour);
  uint32_t GetPixel(int32_t x, int32_t y);

  // ---- images
  void DrawImage(int32_t n, int32_t x, int32_t y);
  void DrawFrame(int32_t n, int32_t frame, int32_t x, int32_t y);
  void DrawImageStretched(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
  void DrawImageRotated(int32_t n, int32_t x, int32_t y, float angle, float zoom);
  void DrawScreenImage(int32_t n);
  void ResetImage(int32_t n);
  void ReleaseScreenImage(int32_t n);
  void CaptureScreenImage(int32_t n);
  int GrabRegion(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
  int LoadImageFromDecoded(int32_t n, const DecodedImage& picture, uint32_t colourKey);
  // Image n's record after its surface became w x h pixels.
  void NoteImageSize(int32_t n, int32_t w, int32_t h);
  void ReleaseAllImages();
  void SetFrameSize(int32_t n, uint16_t frameWidth, uint16_t frameHeight);
  void GetImageSize(int32_t n, int32_t* width, int32_t* height);
  int32_t FindFreeImage();
  int ImagesCollide(int32_t a, int32_t xa, int32_t ya, int32_t b, int32_t xb, int32_t yb);
  int FramesCollide(int32_t a, int32_t fa, int32_t xa, int32_t ya, int32_t b, int32_t fb, int32_t xb,
                    int32_t yb);

  // ---- image files
  int LoadImage(int32_t n, const char* fileName, uint32_t colourKey);
  int LoadScreenImage(int32_t n, const char* fileName);
  int CopyImageToDecoded(int32_t n, DecodedImage& out);
  int SaveImage(int32_t n, const char* fileName);
  int SaveScreenshot(const char* fileName);
  // Writer chosen by the name's end: ".png" PNG, "jpg" JPEG, anything else BMP.
  static int SaveDecodedImage(const char* fileName, DecodedImage& picture);

  // ---- fonts and text
  int LoadFont(int32_t n, const char* fileName);
  void SetBuiltinFont(int32_t n);
  void DrawText(int32_t font, const char* text, float x, float y, int proportional);
  int32_t TextWidth(int32_t font, const char* text, int proportional);
  void GetFontCellSize(int32_t font, int32_t* width, int32_t* height);
  int32_t FindFreeFont();

  // ---- rotation of points and directions between the program and the turned screen
  void RotatePoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const;
  void UnrotatePoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const;
  void RotateVector(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const;
  void RotateVector(float x, float y, float* outX, float* outY) const;
  void RotatePointAndVector(int32_t* x, int32_t* y, int32_t* vx, int32_t* vy) const;

  // ---- textured quads and polygons (through the fixed-point front end)
  void BindImageTexture(int32_t n);
  void DrawFrameStretched(int32_t n, int32_t frame, int32_t x, int32_t y, int32_t w, int32_t h);
  void DrawFrameRotoZoom(int32_t n, int32_t frame, int32_t x, int32_t y, float angle, float zoom);
  void BeginPolygon(int32_t n, int32_t mode);
  void AddPolygonVertex(float x, float y, float u, float v, uint32_t colour);
  void EndPolygonStrip();
  void DrawPolygon();

  // ---- flags, hooks
  int SetActiveFlag();
  int ClearActiveFlag();
  void SetAlphaChannelFlag(float value);
  void IgnoredOption(float value);
  void DrawText3D(int32_t font, const char* text, float value);
  void Draw3DHook(float a, float b, float c);
  int HandleEvent(const SDL_Event& event);
  uint32_t ProbeColourKey();

  // Range checks of program numbers.
  static bool ValidImage(int32_t n) { return n >= 0 && n < kImageCount; }
  static bool ValidScreenImage(int32_t n) { return n >= 0 && n < kScreenImageCount; }
  static bool ValidFont(int32_t n) { return n >= 0 && n < kFontCount; }
  static bool ValidTarget(int32_t n) { return n >= 0 && n < kTargetCount; }

  // ---- state (read by the built-ins, the input subsystem and the 3D engine)
  GlyphMetrics glyphMetrics[kFontCount][256];
  ImageSlots<ImageInfo, kImageCount + 1> imageInfo;
  float alpha;                    // alpha of blended drawing
  uint8_t clearEachFrame;         // Flip clears the screen when no background image is set
  uint8_t clearDepthOnce;         // the next Flip clears the z buffer
  OffscreenTarget targets[kTargetCount];
  int32_t currentTarget;          // -1: the screen
  ImageSlots<ImageSurface, kImageCount> images;
  ImageSurface* screenImages;     // kScreenImageCount; 0 is the background Flip draws
  FontSet* fonts;                 // kFontCount
  int32_t width, height;          // screen size
  int32_t bitsPerPixel;
  uint8_t active;
  uint32_t videoFlags;
  int32_t viewportX, viewportY, viewportWidth, viewportHeight;
  int32_t landscape;              // desktop wider than tall
  int32_t rotationMode;           // 0..3
  uint32_t imageColourKey;        // 0x00BBGGRR key of loaded and captured images
  uint32_t fontColourKey;         // key handed to the loader for fonts
  Rainbows3D* engine3D;           // registered by the 3D engine
  double nextFrameDue;            // ms of TicksSinceStart (wrapping at 2^32 with it)
  float frameTime;                // ms per frame
  int32_t polygonImage;           // image bound as the texture of polygons and quads; -1 none

 private:
  void ResetImageRecord(int32_t n);  // releases image n and resets its record
  // Whether image n's pixels are the draw buffer (an off-screen target) of the 2D screen
  // or of the rasterizer.
  bool DrawingInto(int32_t n) const;
  // Before image n's pixels are freed: drawing into them goes back to the screen.
  void LeaveImageAsTarget(int32_t n);
  // Drawing, 2D and rasterizer, goes back to the screen with the whole screen's viewport.
  void LeaveTarget();
  void SwitchBackToScreen();
};

extern OpenGLRainbows* g_GraphicsDevice;

// Creates the device, stores it in g_GraphicsDevice and registers its shut-down step.
OpenGLRainbows* CreateGraphicsDevice();
// Deletes the device (the shut-down step); safe when none exists.
void ReleaseGraphicsDevice();
bool GraphicsDeviceExists();

// Test seam: frame pacing on (default) or off. OST_FRAME_PACING=0 in the environment
// switches it off as well. Off: Flip presents and drains events but never waits.
void SetFramePacing(bool on);
bool FramePacingEnabled();
// Test seam: where the event pump takes its events (null: SDL_PollEvent). SDL's own
// queue holds at most 127 events, fewer than one pump pass may take.
typedef int (*EventPollFn)(SDL_Event* event);
void SetEventSource(EventPollFn poll);
// Where the pump hands the character of each key-down (the input's key queue registers
// itself; without it the characters are dropped).
typedef void (*TypedCharFn)(uint32_t ch);
void SetTypedCharHook(TypedCharFn fn);
// Sees the key symbol of every key-down the pump takes (the keyboard's virtual pad
// registers itself to keep taps shorter than a frame).
typedef void (*KeyDownFn)(int sym);
void SetKeyDownHook(KeyDownFn fn);

// The pacing rule for a frame that is due, remaining ms before its due time (negative:
// late): the schedule moves on by one frame time, or by two when one is not enough;
// further behind, it restarts at now + one frame time. Answers the new due time's ms
// after now.
double AdvanceFrameDue(double remaining, double frameTime);
