// What sets the 32 shader variants apart: a feature row, depth on or off, and
// whether finished colours go through the blend callback or are stored.
#pragma once
#include <cstdint>

namespace swr {

template <bool Tex, bool Col, bool Int>
struct ShaderRowTraits {
  static constexpr bool kTex = Tex, kCol = Col, kInt = Int;
  static constexpr int kCount = (Tex ? 2 : 0) + (Col ? 3 : 0) + (Int ? 1 : 0);
  // Affine slots of the interpolants (slot 0 is z).
  static constexpr int kU = 1, kV = 2;
  static constexpr int kR = Tex ? 3 : 1, kG = kR + 1, kB = kR + 2;
  static constexpr int kI = kCount;  // intensity comes last
  static constexpr bool kWhite = !Tex && !Col && !Int;
  // Tex and TexInt store the texel as it is, in both table halves.
  static constexpr bool kTexelOnly = Tex && !Col;
};

// The eight rows in table order: name, texture, colour, intensity.
#define SWR_SHADER_ROWS(X)         \
  X(TexColInt, true, true, true)   \
  X(TexCol, true, true, false)     \
  X(TexInt, true, false, true)     \
  X(Tex, true, false, false)       \
  X(ColInt, false, true, true)     \
  X(Col, false, true, false)       \
  X(Int, false, false, true)       \
  X(White, false, false, false)

#define SWR_ROW_TRAITS(name, t, c, i) typedef ShaderRowTraits<t, c, i> Row##name;
SWR_SHADER_ROWS(SWR_ROW_TRAITS)
#undef SWR_ROW_TRAITS

template <class Row, bool Z, bool Blend>
struct Shader {
  typedef Row R;
  static constexpr bool kZ = Z, kBlend = Blend;
  static constexpr bool kCallback = Blend && !Row::kTexelOnly;
  static constexpr int kCount = Row::kCount;
  // Affine slots carried: kFirst..kCount (z only with depth).
  static constexpr int kFirst = Z ? 0 : 1;
};

}  // namespace swr
