/*
 * Renders the 96-glyph table into a 128 x 64 picture of 16 x 8 cells of 8 x 8 pixels, code k going
 * to cell column k % 16 and cell row k / 16, so codes 32 to 127 fill cell rows 2 to 7. Each glyph
 * is 30 bits, five columns by six rows, set at offset 1, 1 in its cell. Set bits become opaque
 * white, clear pixels touching one become an opaque dark outline, and other pixels are not
 * written.
 */
#include "gfx2d/builtin_font.h"

const uint32_t kBuiltinFontGlyphs[96] = {
    0x00000000, 0x08021084, 0x0000014A, 0x00AFABEA, 0x08FA38BE, 0x019D1173,  //  !"#$%
    0x2C9C9926, 0x00000084, 0x10421088, 0x04421082, 0x000ABAA0, 0x084F9080,  // &'()*+
    0x04400000, 0x00007C00, 0x08000000, 0x00111110, 0x1D19D72E, 0x1C4210C4,  // ,-./01
    0x3E22222E, 0x1F08320F, 0x11F4A988, 0x1D183C3F, 0x1D18BC2E, 0x0422221F,  // 234567
    0x1D18BA2E, 0x1D0F462E, 0x00400080, 0x04400080, 0x00820888, 0x000F83E0,  // 89:;<=
    0x00222082, 0x0802222E, 0x1C16F62E, 0x231FC62E, 0x1F18BE2F, 0x1D10862E,  // >?@ABC
    0x1F18C62F, 0x3E10BC3F, 0x0210BC3F, 0x1D18F42E, 0x2318FE31, 0x1C42108E,  // DEFGHI
    0x0C94211C, 0x23149D31, 0x3E108421, 0x2318D771, 0x231CD671, 0x1D18C62E,  // JKLMNO
    0x0217C62F, 0x2C9AC62E, 0x2297C62F, 0x1F08383E, 0x0842109F, 0x1D18C631,  // PQRSTU
    0x08A8C631, 0x23BAC631, 0x22A21151, 0x08421151, 0x3E11111F, 0x1C21084E,  // VWXYZ[
    0x01041041, 0x1C84210E, 0x00004544, 0x3E000000, 0x00000082, 0x3D1F41C0,  // \\]^_`a
    0x1F18BC21, 0x3C1087C0, 0x3D18FA10, 0x1C1FC5C0, 0x04211C4C, 0x1D0F47C0,  // bcdefg
    0x2318BC21, 0x1C421804, 0x0C943008, 0x12519521, 0x1C421086, 0x235AD560,  // hijklm
    0x2318C5E0, 0x1D18C5C0, 0x0217C5E0, 0x210F47C0, 0x0210CDA0, 0x1F0707C0,  // nopqrs
    0x192108E2, 0x3D18C620, 0x08A8C620, 0x155AC620, 0x22A22A20, 0x1D0F4620,  // tuvwxy
    0x3E2223E0, 0x30421898, 0x08421084, 0x06423083, 0x00045440, 0x3F18C63F,  // z{|}~DEL
};

static bool GlyphBit(uint32_t bits, int x, int y) {  // cell position
  // Columns 1 to 5 and rows 1 to 6 hold the glyph; the border reads as clear, so the neighbour
  // tests can step past the glyph without range checks.
  if (x < 1 || x > 5 || y < 1 || y > 6) return false;
  // Bit (y - 1) x 5 + (x - 1): x 3, y 2 reads bit 7.
  return (bits >> ((y - 1) * 5 + (x - 1))) & 1;
}

int MakeBuiltinFontImage(DecodedImage& picture) {
  if (!picture.Allocate(128, 64)) return 0;  // reallocates only when too small
  for (int k = 32; k < 128; k++) {
    const uint32_t bits = kBuiltinFontGlyphs[k - 32];
    // For code 65, cx = 8 x 1 = 8 and cy = 8 x 4 = 32.
    const int cx = 8 * (k % 16), cy = 8 * (k / 16);
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 7; x++) {
        uint8_t* p = picture.Pixel(cx + x, cy + y);
        if (GlyphBit(bits, x, y)) {
          p[0] = p[1] = p[2] = p[3] = 255;
        } else if (GlyphBit(bits, x - 1, y) || GlyphBit(bits, x + 1, y) || GlyphBit(bits, x, y - 1) ||
                   GlyphBit(bits, x, y + 1)) {
          // Only left, right, upper and lower neighbours count, so a pixel touching a glyph only
          // diagonally stays unwritten.
          p[0] = p[1] = p[2] = 8;
          p[3] = 255;
        }
      }
    }
  }
  return 1;
}
