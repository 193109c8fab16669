// The random numbers run ahead in the frame's pacing wait while time is left; without
// that time (pacing off, a late frame) a frame runs its bounded share after the flip.
// Either way the numbers drawn are the same, in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/clocks.h"
#include "core/error_state.h"
#include "core/isaac_random.h"
#include "core/project_settings.h"
#include "gfx2d/graphics_device.h"
#include "runtime/frame.h"
#include "runtime/program_entry.h"
#include "test_support.h"

TEST(RandomAhead, TheWaitRunsAheadAndTheDrawsStayTheSame) {
  const struct {
    const char* name;
    bool pacing;
    float due;  // the next frame's due time, ms from now
  } cases[] = {
      {"time left", true, 16},
      {"late frame", true, -5},
      {"pacing off", false, 16},
  };
  for (const auto& c : cases) {
    TempConsoleRoot root;
    ChildResult r = RunInChild([&c] {
      SetupProject();
      InitRuntime(0, 0, GetApplicationName().data);
      ClearRuntimeErrorState();
      SetFramePacing(c.pacing);
      // Bursts of draws between frames, across the store's end. A loaded machine may take
      // one frame's whole wait elsewhere: the wait must run ahead in at least one of them.
      const int frames = 20, draws = 300;
      std::vector<int32_t> want;
      SeedRandom(77);
      for (int i = 0; i < 1 + frames * draws; i++) want.push_back(RandomInt(1 << 30));
      SeedRandom(77);
      std::vector<int32_t> got = {RandomInt(1 << 30)};
      g_GraphicsDevice->nextFrameDue = MillisecondsSinceStart() + c.due;
      showscreen();
      uint32_t most = RandomStored();
      printf("stored=%u\n", most);
      for (int frame = 0; frame < frames; frame++) {
        for (int i = 0; i < draws; i++) got.push_back(RandomInt(1 << 30));
        g_GraphicsDevice->nextFrameDue = MillisecondsSinceStart() + c.due;
        showscreen();
        if (RandomStored() > most) most = RandomStored();
      }
      printf("most=%u\n", most);
      printf("same=%d\n", got == want);
      _exit(0);
    });
    ASSERT_EQ(r.status, 0) << c.name << r.out;
    const size_t at = r.out.find("stored=");
    unsigned stored = 0;
    ASSERT_NE(at, std::string::npos) << c.name << r.out;
    ASSERT_EQ(sscanf(r.out.c_str() + at, "stored=%u", &stored), 1) << r.out;
    unsigned most = 0;
    const size_t mostAt = r.out.find("most=");
    ASSERT_NE(mostAt, std::string::npos) << c.name << r.out;
    ASSERT_EQ(sscanf(r.out.c_str() + mostAt, "most=%u", &most), 1) << r.out;
    if (c.pacing && c.due > 0) EXPECT_GT(most, kRandomAheadPerFrameLow) << c.name << r.out;
    else {  // each frame's own share only, used up by the next frame's draws
      EXPECT_EQ(stored, kRandomAheadPerFrameLow) << c.name;
      EXPECT_EQ(most, kRandomAheadPerFrameLow) << c.name;
    }
    EXPECT_NE(r.out.find("same=1"), std::string::npos) << c.name << r.out;
  }
}
