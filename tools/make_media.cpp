// make_media: draws zindo's pictures and sounds from scratch and writes them into a
// media folder (default "Media"): gfx/*.png, sfx/blast0N.wav and smalfont.png.
// Everything is procedural and seeded, so two runs give the same files.
//
//   make_media [output folder]
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "media_canvas.h"
#include "media_font.h"

namespace {

// --- palette -----------------------------------------------------------------
constexpr Rgb kInk = {22, 14, 30};  // the dark outline of sprites
constexpr Rgb kWhite = {250, 250, 246};

// --- fonts ---------------------------------------------------------------------

// The 9 x 11 game font: 16 glyph frames a row, frame n = character n + 32. Ink with a
// vertical warm gradient and a dark drop shadow one pixel right and down, glyphs
// left-aligned in their cell (the game's kerning assumes it).
Canvas GameFont() {
  Canvas c(16 * 9, 6 * 11);
  const Rgb top = {255, 255, 255}, mid = {255, 236, 170}, low = {255, 190, 80};
  const Rgb shadow = {44, 26, 60};
  for (int code = 32; code < 128; code++) {
    GlyphRows g = Glyph(code);
    int cx = ((code - 32) % 16) * 9, cy = ((code - 32) / 16) * 11 + 1;
    for (int y = 0; y < int(g.rows.size()); y++)
      for (int x = 0; x < g.width; x++)
        if (g.Ink(x, y) && !g.Ink(x + 1, y + 1)) c.Set(cx + x + 1, cy + y + 1, shadow);
    for (int y = 0; y < int(g.rows.size()); y++)
      for (int x = 0; x < g.width; x++)
        if (g.Ink(x, y)) c.Set(cx + x, cy + y, y < 2 ? top : y < 4 ? mid : low);
  }
  return c;
}

// The system font: 128 glyphs in 8 x 8 cells, 16 columns by 8 rows. White ink with a
// dark shadow (not black: black is the font loader's transparent colour).
Canvas SystemFont() {
  Canvas c(128, 64);
  const Rgb shadow = {40, 40, 56};
  for (int code = 32; code < 128; code++) {
    GlyphRows g = Glyph(code);
    int lift = int(g.rows.size()) > 7 ? int(g.rows.size()) - 7 : 0;  // keep descenders in
    int cx = (code % 16) * 8, cy = (code / 16) * 8 - lift;
    auto put = [&](int x, int y, Rgb col) {
      if (y >= (code / 16) * 8 && y < (code / 16) * 8 + 8) c.Set(x, y, col);
    };
    for (int y = 0; y < int(g.rows.size()); y++)
      for (int x = 0; x < g.width; x++)
        if (g.Ink(x, y) && !g.Ink(x + 1, y + 1)) put(cx + x + 1, cy + y + 1, shadow);
    for (int y = 0; y < int(g.rows.size()); y++)
      for (int x = 0; x < g.width; x++)
        if (g.Ink(x, y)) put(cx + x, cy + y, kWhite);
  }
  return c;
}

// Big lettering for the logo and the two message pictures: the glyphs scaled up,
// rounded by a blurred mask, filled with a vertical gradient and a glossy band,
// extruded down-right and outlined.
struct BigText {
  int scale = 6, gap = 1, depth = 4, outline = 2;
  Rgb fillTop{255, 240, 120}, fillBottom{240, 90, 30}, side{120, 30, 20}, edge = kInk;
};

int BigTextWidth(const std::string& text, const BigText& s) {
  int units = 0;
  for (size_t i = 0; i < text.size(); i++) {
    int w = text[i] == ' ' ? 3 : Glyph((unsigned char)text[i]).width;
    units += w + (i + 1 < text.size() ? s.gap : 0);
  }
  return units * s.scale + s.depth + 2 * s.outline;
}

void DrawBigText(Canvas& c, int x0, int y0, const std::string& text, const BigText& s) {
  // Mask of the letters at full scale.
  int w = BigTextWidth(text, s), h = 7 * s.scale + s.depth + 2 * s.outline;
  std::vector<float> mask(size_t(w) * h, 0.f);
  int pen = s.outline;
  for (char ch : text) {
    GlyphRows g = Glyph((unsigned char)ch);
    int gw = ch == ' ' ? 3 : g.width;
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < gw; x++)
        if (g.Ink(x, y))
          for (int j = 0; j < s.scale; j++)
            for (int i = 0; i < s.scale; i++)
              mask[size_t(s.outline + y * s.scale + j) * w + pen + x * s.scale + i] = 1.f;
    pen += (gw + s.gap) * s.scale;
  }
  // Round the blocky corners: box blur, threshold.
  int r = std::max(1, s.scale / 3);
  std::vector<uint8_t> ink(mask.size(), 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float sum = 0;
      int n = 0;
      for (int j = -r; j <= r; j++)
        for (int i = -r; i <= r; i++) {
          int xx = x + i, yy = y + j;
          if (xx >= 0 && yy >= 0 && xx < w && yy < h) sum += mask[size_t(yy) * w + xx];
          n++;
        }
      ink[size_t(y) * w + x] = sum / n >= 0.5f;
    }
  auto inkAt = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && ink[size_t(y) * w + x];
  };
  // Extrusion, from the deepest layer forward.
  for (int d = s.depth; d >= 1; d--)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (inkAt(x - d, y - d)) c.Set(x0 + x, y0 + y, Shade(s.side, 1.0 - 0.08 * d));
  // Face: gradient, a glossy band near the top, a lit upper-left edge.
  int faceTop = s.outline, faceH = 7 * s.scale;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (!inkAt(x, y)) continue;
      double t = double(y - faceTop) / faceH;
      Rgb col = Mix(s.fillTop, s.fillBottom, std::min(1.0, std::max(0.0, t)));
      if (t > 0.30 && t < 0.36) col = Mix(col, kWhite, 0.35);
      if (!inkAt(x - 1, y) || !inkAt(x, y - 1)) col = Mix(col, kWhite, 0.55);
      else if (!inkAt(x + 1, y) || !inkAt(x, y + 1)) col = Shade(col, 0.75);
      c.Set(x0 + x, y0 + y, col);
    }
  for (int k = 0; k < s.outline; k++) c.Outline(x0 - 1, y0 - 1, w + 2, h + 2, s.edge, k > 0);
}

void Sparkle(Canvas& c, int x, int y, int r, Rgb col) {
  for (int i = -r; i <= r; i++) {
    Rgb t = Mix(col, kWhite, 1.0 - std::abs(i) / double(r + 1));
    c.Set(x + i, y, t);
    c.Set(x, y + i, t);
  }
  c.Set(x, y, kWhite);
}

// --- the plane -------------------------------------------------------------------

// Frame cell 27 x 18, nose to the right. Flying frames keep the body in rows 5..12;
// the slow frames lower the gear so the wheels touch row 17 (the street's top when
// the plane rolls at y 214).
void DrawPlaneBody(Canvas& c, int ox, int oy, int prop, bool gear, bool slowProp) {
  const Rgb red = {214, 48, 44}, redHi = {250, 110, 90}, redLo = {132, 24, 36};
  const Rgb cream = {244, 228, 190}, glass = {120, 200, 240}, glassHi = {220, 246, 255};
  const Rgb metal = {170, 176, 190}, metalLo = {96, 100, 118}, tyre = {40, 36, 44};
  // Fuselage: a tapered tube from the tail (x 3) to the nose (x 21).
  for (int x = 3; x <= 21; x++) {
    int top = x < 9 ? 8 - (x - 3) / 3 : 6, bottom = x < 8 ? 10 : 11;
    if (x >= 20) top = 7, bottom = 10;
    for (int y = top; y <= bottom; y++) {
      Rgb col = y == top ? redHi : y == bottom ? redLo : red;
      c.Set(ox + x, oy + y, col);
    }
  }
  for (int x = 8; x <= 19; x++) c.Set(ox + x, oy + 9, cream);  // cheat line
  // Tail fin and stabiliser.
  for (int y = 2; y <= 7; y++)
    for (int x = 2 + (7 - y) / 3; x <= 5 - (7 - y) / 2 + 1; x++) c.Set(ox + x, oy + y, y == 2 ? redHi : red);
  c.Set(ox + 3, oy + 3, cream), c.Set(ox + 3, oy + 4, cream);
  for (int x = 0; x <= 6; x++) c.Set(ox + x, oy + 9, x < 2 ? redLo : red);
  // Canopy with the pilot's head.
  for (int x = 11; x <= 15; x++) c.Set(ox + x, oy + 5, glass);
  for (int x = 12; x <= 14; x++) c.Set(ox + x, oy + 4, glass);
  c.Set(ox + 12, oy + 4, glassHi), c.Set(ox + 11, oy + 5, glassHi);
  c.Set(ox + 13, oy + 5, {120, 70, 40});  // leather helmet
  // Wing (seen edge-on, slightly from above), with a roundel.
  for (int x = 8; x <= 18; x++) {
    c.Set(ox + x, oy + 11, x == 8 ? redLo : redHi);
    c.Set(ox + x, oy + 12, redLo);
  }
  c.Set(ox + 13, oy + 11, {40, 80, 200}), c.Set(ox + 14, oy + 11, kWhite), c.Set(ox + 15, oy + 11, {40, 80, 200});
  // Engine cowling and spinner.
  for (int y = 7; y <= 10; y++) c.Set(ox + 22, oy + y, metal);
  c.Set(ox + 23, oy + 8, metal), c.Set(ox + 23, oy + 9, metalLo), c.Set(ox + 24, oy + 8, metalLo);
  c.Set(ox + 24, oy + 9, metalLo);
  // Propeller at x 25: four positions of the turning blade.
  const Rgb blade = {70, 60, 56}, blur = {200, 200, 206}, tip = {240, 200, 60};
  if (!slowProp) {
    static const int kLen[4] = {6, 3, 1, 3};
    int len = kLen[prop & 3];
    for (int d = -len; d <= len; d++) {
      bool end = std::abs(d) == len && len > 1;
      c.Set(ox + 25, oy + 8 + d + (d > 0 ? 1 : 0), end ? tip : (prop & 1) ? blur : blade);
    }
    if (len == 1) c.Set(ox + 26, oy + 8, blur), c.Set(ox + 26, oy + 9, blur);
  } else {
    // Slow turning: the blade stands at a clear angle in each frame.
    static const int kDy[4] = {6, 4, 0, -4};
    int dy = kDy[prop & 3];
    for (int d = -3; d <= 3; d++) {
      int yy = 8 + (dy * d) / 3 + (d > 0 ? 1 : 0);
      int xx = dy == 0 ? 25 + (d > 0 ? 1 : 0) : 25;
      c.Set(ox + xx, oy + yy, std::abs(d) == 3 ? tip : blade);
    }
  }
  if (gear) {
    // Main gear under the wing, tail wheel under the tail.
    for (int y = 13; y <= 15; y++) c.Set(ox + 15, oy + y, metalLo);
    c.Fill(ox + 14, oy + 15, 3, 3, tyre);
    c.Set(ox + 15, oy + 16, metal);
    c.Set(ox + 4, oy + 11, metalLo), c.Set(ox + 4, oy + 12, metalLo);
    c.Fill(ox + 3, oy + 13, 2, 2, tyre);
    // Flaps lowered at the wing's trailing edge.
    c.Set(ox + 8, oy + 13, redLo), c.Set(ox + 9, oy + 13, redLo);
  }
}

void DrawWreck(Canvas& c, int ox, int oy, int variant, Rand& rnd) {
  const Rgb soot = {52, 46, 50}, ash = {96, 90, 92}, metal = {140, 140, 150};
  const Rgb paint = {150, 40, 36}, ember = {255, 150, 40}, flame = {255, 220, 90};
  // Crumpled fuselage tilted nose down into the ground.
  for (int x = 2; x <= 22; x++) {
    int top = 9 + (x * 5) / 22, bottom = std::min(17, top + 4);
    for (int y = top; y <= bottom; y++) {
      Rgb col = (x + y + variant) % 5 == 0 ? ash : soot;
      if (y == top && x % 4 != 1) col = paint;
      c.Set(ox + x, oy + y, col);
    }
  }
  // Broken tail fin sticking up, a snapped wing, scattered bits.
  for (int y = 5; y <= 9; y++) c.Set(ox + 3 + (9 - y) / 2, oy + y, y < 7 ? paint : soot);
  c.Set(ox + 4, oy + 5, paint);
  c.Line(ox + 9, oy + 12, ox + 16, oy + 9, metal);
  c.Line(ox + 9, oy + 13, ox + 16, oy + 10, ash);
  c.Set(ox + 24, oy + 17, metal), c.Set(ox + 25, oy + 16, soot), c.Set(ox + 0, oy + 17, soot);
  // Flames and embers differ per frame.
  for (int i = 0; i < 7 + variant; i++) {
    int x = 6 + rnd.Int(15), y = 9 + (x * 5) / 22 - rnd.Int(3);
    c.Set(ox + x, oy + y, rnd.Int(2) ? ember : flame);
    if (rnd.Int(3) == 0) c.Set(ox + x, oy + y - 1, flame);
  }
}

Canvas PlaneSheet() {
  Canvas c(4 * 27, 4 * 18);
  for (int f = 0; f < 8; f++) {
    int ox = (f % 4) * 27, oy = (f / 4) * 18;
    DrawPlaneBody(c, ox, oy, f & 3, f >= 4, f >= 4);
    c.Outline(ox, oy, 27, 18, kInk, false);
  }
  Rand rnd(0x5eed01);
  for (int f = 8; f < 16; f++) {
    int ox = (f % 4) * 27, oy = (f / 4) * 18;
    DrawWreck(c, ox, oy, f % 4, rnd);
    c.Outline(ox, oy, 27, 18, kInk, false);
  }
  return c;
}

Canvas Bomb() {
  Canvas c(9, 13);
  const Rgb body = {84, 96, 70}, hi = {150, 166, 120}, lo = {46, 54, 40}, band = {240, 200, 40};
  // Tail fins (rows 0..3), body (rows 3..10), rounded nose (rows 10..12).
  for (int x = 1; x <= 7; x++) c.Set(x, 0, lo);
  for (int y = 1; y <= 3; y++) c.Set(1, y, lo), c.Set(7, y, lo), c.Set(4, y, body);
  for (int y = 3; y <= 10; y++)
    for (int x = 2; x <= 6; x++) c.Set(x, y, x == 3 ? hi : x == 6 ? lo : body);
  for (int x = 2; x <= 6; x++) c.Set(x, 5, band);
  c.Set(3, 5, {255, 240, 140});
  for (int x = 3; x <= 5; x++) c.Set(x, 11, x == 3 ? hi : body);
  c.Set(4, 12, lo);
  return c;
}

// --- buildings --------------------------------------------------------------------

Rgb Window(Rand& rnd, Rgb dark) {
  int k = rnd.Int(10);
  if (k < 4) return {255, 220, 110};  // lit
  if (k < 5) return {255, 246, 200};
  return dark;
}

// Front-row tiles 0..2 and the street tile 3.
Canvas FrontTiles() {
  Canvas c(64, 16);
  Rand rnd(0xb10c5);
  // 0: red brick with two tall windows.
  {
    const Rgb brick = {168, 70, 52}, brickLo = {128, 50, 40}, mortar = {196, 150, 130};
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        Rgb col = ((y % 4 == 3) || ((x + (y / 4) * 4) % 8 == 0)) ? brickLo : brick;
        if (y % 4 == 3 && x % 3 == 0) col = mortar;
        c.Set(x, y, col);
      }
    for (int win = 0; win < 2; win++) {
      int wx = 2 + win * 8;
      Rgb glass = Window(rnd, {40, 52, 86});
      c.Fill(wx, 3, 4, 7, glass);
      c.Fill(wx, 3, 4, 1, Shade(glass, 0.7));
      c.Fill(wx - 1, 10, 6, 1, mortar);  // sill
      c.Fill(wx - 1, 2, 6, 1, brickLo);  // lintel
    }
    c.Fill(0, 15, 16, 1, brickLo);
  }
  // 1: concrete office with a grid of narrow windows between pilasters.
  {
    const Rgb concrete = {126, 136, 156}, hi = {170, 180, 198}, lo = {84, 92, 112};
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) c.Set(16 + x, y, x == 0 ? hi : x == 15 ? lo : concrete);
    for (int i = 0; i < 3; i++) {
      int wx = 16 + 2 + i * 5;
      for (int row = 0; row < 2; row++) {
        Rgb glass = Window(rnd, {52, 66, 100});
        c.Fill(wx, 2 + row * 7, 3, 5, glass);
        c.Set(wx, 2 + row * 7, Mix(glass, kWhite, 0.4));
      }
    }
    c.Fill(16, 7, 16, 1, lo);
    c.Fill(16, 15, 16, 1, lo);
  }
  // 2: sandstone with a wide glazed band and a shop awning look.
  {
    const Rgb stone = {200, 170, 118}, hi = {230, 204, 150}, lo = {150, 120, 80};
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) c.Set(32 + x, y, (x + y * 3) % 11 == 0 ? lo : stone);
    c.Fill(32, 0, 16, 1, hi);
    c.Fill(33, 4, 14, 7, {60, 110, 130});
    for (int x = 33; x < 47; x++) {
      Rgb glass = (x - 33) % 5 == 4 ? lo : Window(rnd, {60, 110, 130});
      for (int y = 5; y < 10; y++) c.Set(x, y, (x - 33) % 5 == 4 ? lo : glass);
    }
    c.Fill(33, 4, 14, 1, lo);
    c.Fill(32, 11, 16, 1, hi);
    c.Fill(32, 15, 16, 1, lo);
    c.Set(32, 5, lo), c.Set(47, 5, lo);
  }
  // 3: the street: kerb, pavement, asphalt with a dashed line.
  {
    const Rgb kerb = {176, 176, 168}, kerbLo = {120, 120, 116}, pave = {104, 100, 96};
    const Rgb tar = {58, 58, 66}, tar2 = {66, 66, 74}, paint = {236, 210, 90};
    for (int x = 0; x < 16; x++) {
      c.Set(48 + x, 0, kerb);
      c.Set(48 + x, 1, x % 8 == 7 ? kerbLo : pave);
      c.Set(48 + x, 2, pave);
      c.Set(48 + x, 3, kerbLo);
      for (int y = 4; y < 16; y++) c.Set(48 + x, y, rnd.Int(5) == 0 ? tar2 : tar);
      if (x >= 2 && x <= 9) c.Set(48 + x, 10, paint), c.Set(48 + x, 11, Shade(paint, 0.8));
    }
  }
  return c;
}

// Front-row roofs 0..2 and the broken roof 3. The bottom rows are full width (they
// sit on the building and are the hit mask of the tile beneath); above them each roof
// has its own outline, transparent around it.
Canvas FrontRoofs() {
  Canvas c(64, 16);
  const Rgb tar = {70, 66, 74}, parapet = {186, 180, 170}, parapetLo = {120, 116, 110};
  // 0: flat roof with a parapet and a wooden water tank on legs.
  {
    c.Fill(0, 10, 16, 6, tar);
    c.Fill(0, 10, 16, 1, parapet), c.Fill(0, 11, 16, 1, parapetLo);
    const Rgb wood = {150, 96, 56}, woodLo = {104, 64, 38}, hoop = {60, 56, 60};
    c.Fill(8, 3, 6, 5, wood);
    for (int y = 3; y < 8; y++) c.Set(13, y, woodLo);
    c.Fill(8, 4, 6, 1, hoop), c.Fill(8, 6, 6, 1, hoop);
    c.Fill(9, 2, 4, 1, woodLo), c.Set(10, 1, woodLo), c.Set(11, 1, woodLo);
    c.Set(8, 8, hoop), c.Set(8, 9, hoop), c.Set(13, 8, hoop), c.Set(13, 9, hoop);
    c.Set(2, 8, {200, 60, 50}), c.Set(2, 9, parapetLo);  // vent cap
    c.Outline(0, 0, 16, 16, kInk, false);
  }
  // 1: gabled slate roof with a chimney.
  {
    const Rgb slate = {84, 92, 120}, slateHi = {120, 130, 160}, slateLo = {60, 66, 90};
    for (int y = 4; y < 16; y++) {
      int half = std::min(8, (y - 4) * 8 / 7 + 1);
      for (int x = 8 - half; x < 8 + half; x++)
        c.Set(16 + x, y, x < 8 ? ((y % 3 == 0) ? slateLo : slateHi) : ((y % 3 == 0) ? slateLo : slate));
    }
    c.Fill(16 + 11, 3, 2, 5, {150, 70, 56});
    c.Fill(16 + 10, 2, 4, 1, {110, 50, 44});
    c.Fill(16, 15, 16, 1, slateLo);
    c.Outline(16, 0, 16, 16, kInk, false);
  }
  // 2: flat roof with a stair house and a radio mast with a red light.
  {
    c.Fill(32, 11, 16, 5, tar);
    c.Fill(32, 11, 16, 1, parapet);
    const Rgb house = {150, 150, 160}, houseLo = {110, 110, 122};
    c.Fill(33, 6, 7, 5, house);
    c.Fill(33, 6, 7, 1, houseLo);
    c.Fill(35, 8, 2, 3, {60, 60, 80});
    for (int y = 1; y < 11; y++) c.Set(44, y, {150, 156, 170});
    c.Set(43, 5, {110, 116, 130}), c.Set(45, 5, {110, 116, 130});
    c.Set(44, 0, {255, 50, 50});
    c.Outline(32, 0, 16, 16, kInk, false);
  }
  // 3: broken roof: charred jagged stubs and rubble.
  {
    Rand rnd(0xdead);
    const Rgb char1 = {64, 54, 52}, char2 = {92, 80, 74}, ember = {230, 110, 40};
    static const int kTop[16] = {9, 7, 10, 12, 8, 11, 13, 12, 9, 6, 10, 12, 11, 8, 10, 12};
    for (int x = 0; x < 16; x++)
      for (int y = kTop[x]; y < 16; y++) c.Set(48 + x, y, rnd.Int(3) ? char1 : char2);
    c.Set(48 + 4, 9, ember), c.Set(48 + 10, 11, ember), c.Set(48 + 13, 10, {255, 180, 60});
    c.Line(48 + 1, 7, 48 + 3, 12, {140, 130, 124});  // a bent girder
    c.Outline(48, 0, 16, 16, kInk, false);
  }
  return c;
}

// Back-row tiles: dark silhouettes with small lit windows (drawn translucent).
Canvas BackTiles() {
  Canvas c(48, 16);
  Rand rnd(0xbac4);
  const Rgb walls[3] = {{36, 34, 66}, {54, 40, 72}, {28, 48, 70}};
  for (int f = 0; f < 3; f++) {
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) c.Set(f * 16 + x, y, x == 0 ? Shade(walls[f], 1.4) : walls[f]);
    int step = f == 1 ? 5 : 4;
    for (int y = 2; y < 15; y += 5)
      for (int x = 2; x < 15; x += step)
        c.Fill(f * 16 + x, y, 2, 3, rnd.Int(3) == 0 ? Rgb{255, 230, 140} : Shade(walls[f], 0.6));
  }
  return c;
}

Canvas BackRoofs() {
  Canvas c(48, 16);
  const Rgb walls[3] = {{36, 34, 66}, {54, 40, 72}, {28, 48, 70}};
  // 0: stepped top with an antenna.
  c.Fill(0, 10, 16, 6, walls[0]);
  c.Fill(3, 6, 10, 4, walls[0]);
  c.Fill(6, 3, 4, 3, walls[0]);
  for (int y = 0; y < 3; y++) c.Set(8, y, Shade(walls[0], 1.5));
  c.Set(8, 0, {255, 80, 80});
  // 1: dome.
  c.Fill(16, 12, 16, 4, walls[1]);
  c.Disc(24, 12.5, 6.5, walls[1]);
  c.Set(24, 5, Shade(walls[1], 1.6)), c.Set(24, 4, Shade(walls[1], 1.6));
  // 2: pitched factory roof with two chimneys.
  for (int x = 0; x < 16; x++) {
    int top = 10 + (x % 8) / 2;
    for (int y = top; y < 16; y++) c.Set(32 + x, y, walls[2]);
  }
  c.Fill(34, 4, 2, 8, walls[2]), c.Fill(42, 6, 2, 6, walls[2]);
  return c;
}

Canvas Moon() {
  Canvas c(48, 48);
  const Rgb lit = {250, 244, 214}, dim = {214, 206, 176}, crater = {196, 188, 160};
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 48; x++) {
      double dx = x + 0.5 - 24, dy = y + 0.5 - 24, d = std::sqrt(dx * dx + dy * dy);
      if (d > 20.5) continue;
      double light = (-dx * 0.6 - dy * 0.5) / 20.0;  // lit from the upper left
      Rgb col = Mix(dim, lit, std::min(1.0, std::max(0.0, 0.5 + light)));
      if (d > 19.3) col = Shade(col, 0.9);
      c.Set(x, y, col);
    }
  struct { double x, y, r; } craters[] = {{18, 17, 4}, {30, 26, 5}, {20, 31, 3}, {31, 14, 2.5}, {13, 25, 2}};
  for (auto& k : craters) {
    c.Disc(k.x, k.y, k.r, crater);
    c.Disc(k.x + 0.7, k.y + 0.7, k.r - 1.2, Shade(crater, 1.07));
  }
  // A soft halo ring just outside the disc.
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 48; x++) {
      double dx = x + 0.5 - 24, dy = y + 0.5 - 24, d = std::sqrt(dx * dx + dy * dy);
      if (d > 20.5 && d <= 22.5 && !c.Solid(x, y)) c.Set(x, y, {120, 124, 150});
    }
  return c;
}

Canvas Particles() {
  Canvas c(4, 2);
  c.Set(0, 0, {200, 110, 70}), c.Set(1, 0, {150, 74, 50});
  c.Set(0, 1, {120, 60, 44}), c.Set(1, 1, {90, 80, 76});
  c.Set(2, 0, {214, 214, 218}), c.Set(3, 0, {180, 180, 188});
  c.Set(2, 1, {170, 170, 178}), c.Set(3, 1, {140, 140, 150});
  return c;
}

Canvas Smoke() {
  Canvas c(4, 4);
  const Rgb hi = {196, 196, 204}, mid = {150, 150, 162}, lo = {112, 112, 124};
  c.Set(1, 0, hi), c.Set(2, 0, mid);
  c.Set(0, 1, hi), c.Set(1, 1, hi), c.Set(2, 1, mid), c.Set(3, 1, mid);
  c.Set(0, 2, mid), c.Set(1, 2, mid), c.Set(2, 2, lo), c.Set(3, 2, lo);
  c.Set(1, 3, lo), c.Set(2, 3, lo);
  return c;
}

// The pilot: a small figure in flying gear, 13 x 10, waving at the player. Feet on
// row 9 (the street), facing right toward the plane.
Canvas Pilot() {
  Canvas c(8 * 13, 10);
  const Rgb helmet = {120, 74, 40}, skin = {240, 190, 150}, goggles = {140, 210, 240};
  const Rgb jacket = {150, 100, 50}, jacketLo = {110, 70, 36}, trousers = {70, 80, 60};
  const Rgb boots = {50, 40, 36}, scarf = {240, 240, 236};
  // Arm raised by frame: 0 down .. 3 high, then a wave back and forth.
  static const int kArm[8] = {0, 1, 2, 3, 2, 3, 2, 1};
  for (int f = 0; f < 8; f++) {
    int ox = f * 13 + 4, bob = (f % 4 == 3) ? -1 : 0;  // a small hop at the wave's top
    // Head.
    c.Fill(ox + 1, 0 + bob, 3, 1, helmet);
    c.Fill(ox + 0, 1 + bob, 4, 1, helmet), c.Set(ox + 3, 1 + bob, goggles);
    c.Fill(ox + 1, 2 + bob, 3, 1, skin), c.Set(ox + 0, 2 + bob, helmet);
    // Scarf tail flutters behind (to the left).
    c.Fill(ox + 1, 3 + bob, 3, 1, scarf);
    c.Set(ox - 1 - (f & 1), 3 + bob + (f & 1), scarf), c.Set(ox, 3 + bob, scarf);
    // Body.
    c.Fill(ox + 1, 4 + bob, 3, 3, jacket);
    c.Set(ox + 1, 6 + bob, jacketLo), c.Set(ox + 2, 5 + bob, {200, 170, 60});  // buckle
    c.Set(ox + 0, 5 + bob, jacketLo), c.Set(ox + 0, 6 + bob, skin);            // left arm
    // Waving right arm.
    switch (kArm[f]) {
      case 0: c.Set(ox + 4, 5 + bob, jacket), c.Set(ox + 4, 6 + bob, skin); break;
      case 1: c.Set(ox + 4, 4 + bob, jacket), c.Set(ox + 5, 4 + bob, skin); break;
      case 2: c.Set(ox + 4, 4 + bob, jacket), c.Set(ox + 5, 3 + bob, jacket), c.Set(ox + 5, 2 + bob, skin); break;
      default: c.Set(ox + 4, 3 + bob, jacket), c.Set(ox + 4, 2 + bob, jacket), c.Set(ox + 4, 1 + bob, skin); break;
    }
    // Legs and boots (a little step on alternate frames).
    c.Set(ox + 1, 7 + bob, trousers), c.Set(ox + 3, 7 + bob, trousers);
    c.Set(ox + 1, 8, trousers), c.Set(ox + 3 + ((f >> 1) & 1), 8, trousers);
    c.Fill(ox + 0, 9, 2, 1, boots), c.Fill(ox + 3 + ((f >> 1) & 1), 9, 2, 1, boots);
    c.Outline(f * 13, 0, 13, 10, kInk, false);
  }
  return c;
}

// --- title logo and message pictures --------------------------------------------------

void PlaneSilhouette(Canvas& c, int x, int y, Rgb col) {
  for (int i = 0; i < 22; i++) c.Set(x + i, y + 3, col), c.Set(x + i, y + 4, col);
  for (int i = 2; i < 20; i++) c.Set(x + i, y + 2, col), c.Set(x + i, y + 5, col);
  c.Fill(x + 1, y, 3, 3, col);
  c.Fill(x + 8, y + 6, 8, 1, col);
  c.Fill(x + 9, y + 1, 4, 1, col);
  c.Fill(x + 22, y + 1, 1, 6, col);
}

// A lettering style: scale, extrusion depth, outline width and the three colours.
BigText Style(int scale, int depth, int outline, Rgb top, Rgb bottom, Rgb side) {
  BigText s;
  s.scale = scale, s.depth = depth, s.outline = outline;
  s.fillTop = top, s.fillBottom = bottom, s.side = side;
  return s;
}

// Lettering centred across the canvas.
void Centred(Canvas& c, int y, const std::string& text, const BigText& s) {
  DrawBigText(c, (c.w - BigTextWidth(text, s)) / 2, y, text, s);
}

Canvas Logo() {
  Canvas c(273, 150);
  Centred(c, 20, "ZINDO", Style(9, 6, 3, {255, 248, 150}, {236, 70, 30}, {110, 20, 40}));
  Centred(c, 104, "CITY BOMBER", Style(2, 1, 1, {200, 240, 255}, {90, 170, 250}, {20, 40, 90}));
  // A small plane crossing above the title, with a dotted vapour trail.
  PlaneSilhouette(c, 214, 4, {230, 60, 50});
  c.Outline(210, 0, 30, 14, kInk, false);
  for (int x = 20; x < 208; x += 4) c.Set(x, 8 + (x / 4) % 2, {220, 220, 232});
  Sparkle(c, 14, 40, 3, {255, 230, 120});
  Sparkle(c, 258, 88, 3, {255, 230, 120});
  Sparkle(c, 40, 100, 2, {160, 220, 255});
  return c;
}

Canvas Failed() {
  Canvas c(267, 103);
  Centred(c, 6, "CRASHED!", Style(6, 4, 2, {255, 220, 200}, {220, 30, 40}, {80, 10, 20}));
  Centred(c, 70, "THE CITY STILL STANDS", Style(2, 1, 1, {255, 255, 255}, {200, 200, 210}, {40, 40, 60}));
  // Smoke curls rising from the lettering.
  Rand rnd(0xfa11);
  for (int i = 0; i < 5; i++) {
    int x = 40 + i * 45 + rnd.Int(10), y = 4;
    c.Disc(x, y, 2.5, {150, 150, 160});
    c.Disc(x + 2, y - 1, 1.5, {190, 190, 200});
  }
  return c;
}

Canvas Complete() {
  Canvas c(268, 140);
  BigText big = Style(5, 4, 2, {220, 255, 200}, {40, 180, 80}, {10, 70, 40});
  Centred(c, 4, "CITY", big);
  Centred(c, 58, "COMPLETE!", big);
  Centred(c, 118, "LANDING BONUS 1000", Style(2, 1, 1, {255, 250, 200}, {255, 200, 60}, {90, 60, 10}));
  Sparkle(c, 50, 22, 4, {255, 240, 120});
  Sparkle(c, 218, 30, 4, {255, 240, 120});
  Sparkle(c, 14, 122, 3, {200, 255, 200});
  Sparkle(c, 254, 118, 3, {200, 255, 200});
  return c;
}

// --- sounds ---------------------------------------------------------------------

// An explosion: a low thump with a falling pitch, filtered noise with a fast attack
// and an exponential decay, and a few crackles in the tail.
std::vector<int16_t> Blast(uint32_t seed, double seconds, double thumpHz, double bright, double decay,
                           int crackles, double echo) {
  const int rate = 22050;
  int n = int(seconds * rate);
  std::vector<double> out(size_t(n), 0.0);
  Rand rnd(seed);
  double lp1 = 0, lp2 = 0, phase = 0;
  for (int i = 0; i < n; i++) {
    double t = double(i) / rate;
    double attack = std::min(1.0, t / 0.004);
    double env = attack * std::exp(-t * decay);
    double noise = rnd.Signed();
    lp1 += (noise - lp1) * (0.05 + bright * std::exp(-t * 6.0));  // brighter at the start
    lp2 += (lp1 - lp2) * 0.2;
    double freq = thumpHz * (0.45 + 0.55 * std::exp(-t * 9.0));
    phase += 2 * M_PI * freq / rate;
    double thump = std::sin(phase) * std::exp(-t * decay * 1.6);
    out[size_t(i)] = env * (lp2 * 2.6 + lp1 * 0.7) + thump * 0.75 * attack;
  }
  for (int k = 0; k < crackles; k++) {
    int at = int((0.05 + rnd.Unit() * (seconds * 0.6)) * rate), len = 60 + rnd.Int(200);
    double amp = 0.35 * std::exp(-double(at) / rate * decay * 0.5);
    for (int i = 0; i < len && at + i < n; i++)
      out[size_t(at + i)] += amp * rnd.Signed() * (1.0 - double(i) / len);
  }
  if (echo > 0) {  // a late reflection off the buildings
    int delay = int(0.11 * rate);
    for (int i = n - 1; i >= delay; i--) out[size_t(i)] += out[size_t(i - delay)] * echo;
  }
  double peak = 1e-9;
  for (double v : out) peak = std::max(peak, std::fabs(v));
  std::vector<int16_t> pcm(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    double fade = std::min(1.0, double(n - i) / (0.02 * rate));  // no click at the end
    pcm[size_t(i)] = int16_t(std::lround(out[size_t(i)] / peak * 0.9 * 32767.0 * fade));
  }
  return pcm;
}

bool Save(const Canvas& c, const std::string& path) {
  if (SavePng(c, path)) return true;
  fprintf(stderr, "make_media: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "Media";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/gfx").c_str(), 0755);
  mkdir((dir + "/sfx").c_str(), 0755);
  std::string g = dir + "/gfx/";
  bool ok = true;
  ok &= Save(PlaneSheet(), g + "plane.png");
  ok &= Save(Bomb(), g + "bomb.png");
  ok &= Save(FrontRoofs(), g + "roof.png");
  ok &= Save(FrontTiles(), g + "buildings.png");
  ok &= Save(Particles(), g + "particle.png");
  ok &= Save(BackTiles(), g + "buildings02.png");
  ok &= Save(BackRoofs(), g + "roof02.png");
  ok &= Save(Moon(), g + "moon02.png");
  ok &= Save(Pilot(), g + "man02.png");
  ok &= Save(Logo(), g + "zin2x.png");
  ok &= Save(Failed(), g + "failed.png");
  ok &= Save(Smoke(), g + "smoke.png");
  ok &= Save(Complete(), g + "complete.png");
  ok &= Save(GameFont(), g + "font.png");
  ok &= Save(SystemFont(), dir + "/smalfont.png");
  std::string s = dir + "/sfx/";
  ok &= SaveWav(Blast(0xb1a57001, 0.9, 70, 0.55, 5.5, 6, 0.25), 22050, s + "blast01.wav");
  ok &= SaveWav(Blast(0xb1a57002, 0.6, 110, 0.9, 8.0, 14, 0.0), 22050, s + "blast02.wav");
  ok &= SaveWav(Blast(0xb1a57003, 1.3, 48, 0.35, 3.6, 4, 0.35), 22050, s + "blast03.wav");
  if (!ok) return 1;
  printf("media written to %s\n", dir.c_str());
  return 0;
}
