/*
 * Forwards the font-loading and background-colour built-ins to g_GraphicsDevice, doing nothing
 * when no device exists. LoadFontFile clears the runtime error first, so only a failure of this
 * call leaves one set, and a font file that cannot be found or loaded falls back to the built-in
 * font.
 */
#include "gfx2d/font_builtins.h"

#include "core/current_font.h"
#include "core/error_state.h"
#include "files/error_log.h"
#include "files/file_resolver.h"
#include "gfx2d/graphics_device.h"

void LoadFontFile(const char* name, int32_t n) {
  ClearRuntimeError();
  OpenGLRainbows* device = g_GraphicsDevice;
  if (!device) return;
  if (!name || !*name) {
    if (OpenGLRainbows::ValidFont(n)) device->LoadFont(n, "");
    return;
  }
  if (!OpenGLRainbows::ValidFont(n)) {
    SetRuntimeError(kErrOutOfMemory);
    return;
  }
  // The current font changes before the file is looked up, so it stays n even when loading falls
  // back to the built-in font.
  SetCurrentFont((uint32_t)n);
  char path[kResolvedPathSize];
  const bool found = ResolveFilePath(g_DataResolver, name, path, 1);
  if (!found || !device->LoadFont(n, path)) {
    SetRuntimeError(kErrNoSuchFile);
    LogLoadFailure("font", name, found ? path : nullptr);
    device->SetBuiltinFont(n);
  }
}

void SetBackgroundColour(uint32_t colour) {
  OpenGLRainbows* device = g_GraphicsDevice;
  if (!device) return;
  // Screen image 0 is the background Flip draws, so dropping it lets this colour show.
  device->ReleaseScreenImage(0);
  device->SetClearColour(colour);
}
