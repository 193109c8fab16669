#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx2d/keyed_row_copy.h"

namespace {

const uint16_t kKey = 0xF81F;

// Source rows of several key patterns, every start alignment of source and destination
// and every length up to a few groups: only the non-key pixels land, nothing outside the
// row is written, the answer tells whether a key pixel was met, and the source is read
// only inside the row (exact-size heap blocks: the sanitizer build catches a read past
// either end).
TEST(KeyedRowCopy, MatchesAPixelLoopForEveryAlignmentLengthAndKeyPattern) {
  struct Pattern {
    const char* name;
    bool (*isKey)(int i, uint32_t r);
  };
  const Pattern patterns[] = {
      {"no key", [](int, uint32_t) { return false; }},
      {"all key", [](int, uint32_t) { return true; }},
      {"every third", [](int i, uint32_t) { return i % 3 == 0; }},
      {"last of eight", [](int i, uint32_t) { return i % 8 == 7; }},
      {"random", [](int, uint32_t r) { return (r >> 7) % 5 == 0; }},
      {"dithered", [](int i, uint32_t) { return i % 2 == 0; }},
      {"one late", [](int i, uint32_t) { return i == 41; }},
  };
  uint32_t rng = 12345;
  for (const Pattern& p : patterns) {
    for (int so = 0; so < 4; ++so) {
      for (int dof = 0; dof < 4; ++dof) {
        for (int n = 0; n <= 70; ++n) {
          std::unique_ptr<uint16_t[]> src(new uint16_t[so + n]);
          std::vector<uint16_t> dst(dof + n + 4), want;
          for (int i = 0; i < so + n; ++i) {
            rng = rng * 1103515245u + 12345u;
            // Values next to the key and with its halves swapped catch a loose test.
            uint16_t v = (uint16_t)(rng >> 16);
            if (i % 4 == 1) v = kKey ^ 1;
            if (i % 4 == 2) v = 0x1FF8;
            src[i] = p.isKey(i - so, rng) ? kKey : v == kKey ? 0 : v;
          }
          // The row copy, and the word loop the console takes (on x86 only here).
          for (int words = 0; words < 2; ++words) {
            for (size_t i = 0; i < dst.size(); ++i) dst[i] = (uint16_t)(0x1000 + i);
            want = dst;
            bool keySeen = false;
            for (int i = 0; i < n; ++i) {
              if (src[so + i] != kKey) want[dof + i] = src[so + i];
              else keySeen = true;
            }
            uint16_t* d = dst.data() + dof;
            bool answer = words ? keyed_copy_detail::CopyRowWords<true>(d, src.get() + so, n, kKey)
                                : KeyedCopyRow(d, src.get() + so, n, kKey);
            ASSERT_EQ(dst, want) << p.name << " source offset " << so << " destination offset "
                                 << dof << " length " << n << " words " << words;
            ASSERT_EQ(answer, keySeen) << p.name << " source offset " << so << " length " << n;
          }
          // The plain copies move every pixel, key or not: the word loop short rows take
          // on the console, and the row copy itself.
          for (int plain = 0; plain < 2; ++plain) {
            for (size_t i = 0; i < dst.size(); ++i) dst[i] = want[i] = (uint16_t)(0x1000 + i);
            for (int i = 0; i < n; ++i) want[dof + i] = src[so + i];
            uint16_t* d = dst.data() + dof;
            if (plain == 0) keyed_copy_detail::CopyRowWords<false>(d, src.get() + so, n, 0);
            else CopyRow(d, src.get() + so, n);
            ASSERT_EQ(dst, want) << "plain copy " << plain << " source offset " << so
                                 << " destination offset " << dof << " length " << n;
          }
        }
      }
    }
  }
}

}  // namespace
