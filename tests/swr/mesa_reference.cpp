/*
 * Draws a reference picture with Mesa's offscreen renderer and compares two pictures pixel by
 * pixel. Render makes a fresh context over a caller-sized RGB565 buffer, sets up fixed-function
 * matrices, an optional nearest-sampled texture and the depth test, draws the triangles and
 * returns the buffer. Without OSMesa it returns a picture with ok false and no pixels. Compare
 * then counts covered and differing pixels against a background colour.
 */
#include "mesa_reference.h"

#include <cstdlib>
#include <cstdlib>

#if OST_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace mesa_ref {

Picture Render(const std::vector<Vertex>& tris, const uint16_t* texture, int tw, int th,
               const Transform& tf, int sw, int sh, const char* driver) {
  Picture p;
#if OST_HAVE_OSMESA
  // The driver is fixed when the first context is made; later values do nothing.
  setenv("GALLIUM_DRIVER", driver, 0);
  // Overwrite 0: a value already in the environment wins.
  setenv("LP_NUM_THREADS", "1", 0);
  int attribs[] = {OSMESA_FORMAT, OSMESA_RGB_565, OSMESA_DEPTH_BITS, 16,
                   OSMESA_PROFILE, OSMESA_COMPAT_PROFILE, 0};
  OSMesaContext ctx = OSMesaCreateContextAttribs(attribs, nullptr);
  if (!ctx) return p;
  std::vector<uint16_t> buffer((size_t)sw * sh);
  if (!OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_SHORT_5_6_5, sw, sh)) {
    OSMesaDestroyContext(ctx);
    return p;
  }
  OSMesaPixelStore(OSMESA_Y_UP, 0);  // row 0 at the top, as ours
  glViewport(0, 0, sw, sh);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Normalized device coordinates span 2 across the window, so a pixel shift scales by 2/sw;
  // shiftX 1 at sw 320 moves 0.00625. The shift is loaded before the projection is multiplied in,
  // so it applies after the projection.
  glTranslatef(tf.shiftX * 2 / sw, tf.shiftY * 2 / sh, 0);
  if (tf.projection) glMultMatrixf(tf.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (tf.modelview) glMultMatrixf(tf.modelview);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_DITHER);
  GLuint name = 0;
  if (texture) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Texture rows are tw 2-byte texels with no padding, for example 6 bytes for tw 3, not rounded
    // up to 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, tw, th, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
  }
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  for (const Vertex& v : tris) {
    glColor3f(v.r, v.g, v.b);
    glTexCoord2f(v.s, v.t);
    glVertex4f(v.x, v.y, v.z, v.w);
  }
  glEnd();
  // The buffer must be complete before the context goes away and the buffer is copied out.
  glFinish();
  if (name) glDeleteTextures(1, &name);
  OSMesaDestroyContext(ctx);
  p.pixels = buffer;
  p.ok = true;
#else
  (void)tris, (void)texture, (void)tw, (void)th, (void)tf, (void)sw, (void)sh, (void)driver;
#endif
  return p;
}

// Walks a.size() pixels, so b needs at least that many. A pixel counts as covered when either
// picture covers it, and coveredOnlyOne counts the pixels only one picture covers.
Difference Compare(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                   uint16_t background) {
  Difference d;
  for (size_t i = 0; i < a.size(); ++i) {
    bool ca = a[i] != background, cb = b[i] != background;
    if (ca != cb) ++d.coveredOnlyOne;
    if (!ca && !cb) continue;
    ++d.covered;
    int dr = std::abs((a[i] >> 11) - (b[i] >> 11));
    int dg = std::abs(((a[i] >> 5) & 63) - ((b[i] >> 5) & 63));
    int db = std::abs((a[i] & 31) - (b[i] & 31));
    // Each field has one step of slack: 0xF800 against 0xF000 (red 31 against 30) is not counted
    // as differing.
    if (dr > 1 || dg > 1 || db > 1) ++d.differing;
  }
  return d;
}

}  // namespace mesa_ref

#if OST_HAVE_OSMESA
// Mesa keeps a few allocations of its own until exit; they are not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa\nleak:libLLVM\n"; }
#endif
