// The screen, viewport and device queries, and the viewport's limits.
#include <gtest/gtest.h>

#include <climits>

#include "core/project_settings.h"
#include "core/system_builtins.h"
#include "device_fixture.h"
#include "gfx2d/draw_builtins.h"
#include "gfx2d/screen_queries.h"

namespace {

// The queries read the device through its global pointer.
struct ScreenQueries : DeviceFixture {};

// Rotation modes 1 and 3 swap the 320 x 240 size to 240 x 320; modes 0 and 2 keep it. A selected
// offscreen target's own size replaces the screen's.
TEST_F(ScreenQueries, TargetSizeFollowsRotationAndTheSelectedTarget) {
  int32_t w = -1, h = -1;
  struct {
    int mode, w, h;
  } cases[] = {{0, 320, 240}, {1, 240, 320}, {2, 320, 240}, {3, 240, 320}};
  for (auto& c : cases) {
    dev->rotationMode = c.mode;
    GetTargetSize(&w, &h);
    EXPECT_EQ(w, c.w) << c.mode;
    EXPECT_EQ(h, c.h) << c.mode;
    EXPECT_EQ(GetRotationMode(), c.mode);
  }
  dev->rotationMode = 0;
  // Slot 4 becomes a 50 x 30 target on picture 60.
  CreateOffscreenTarget(4, 60, 50, 30);
  SelectDrawTarget(4);
  GetTargetSize(&w, &h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 30);
  // -1 selects the screen again, so later tests start from it.
  SelectDrawTarget(-1);
}

TEST_F(ScreenQueries, DisplayViewportAndActiveFlag) {
  ProjectSettings.displayWidth = 640;
  ProjectSettings.displayHeight = 480;
  int32_t w, h;
  GetDisplaySize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  float fw, fh;
  GetDisplaySizeF(&fw, &fh);
  EXPECT_EQ(fw, 640.0f);
  EXPECT_EQ(fh, 480.0f);

  dev->SetViewport(10, 20, 100, 50);
  int32_t v[4];
  GetViewport(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{10, 20, 100, 50}));
  float f[4];
  GetViewportF(&f[0], &f[1], &f[2], &f[3]);
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{10, 20, 100, 50}));

  dev->SetActiveFlag();
  EXPECT_EQ(IsDeviceActive(), 1);
  dev->ClearActiveFlag();
  EXPECT_EQ(IsDeviceActive(), 0);
  // Both calls return their argument unchanged.
  EXPECT_EQ(IdentityWordA(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(IdentityWordB(7u), 7u);
}

// SetViewport keeps the stored rectangle on the 320 x 240 screen: x = INT32_MAX is pulled back to
// 319 with width 1, and width INT32_MAX from x = 100 is cut to 320 - 100 = 220 without x + width
// overflowing.
TEST_F(ScreenQueries, ExtremeViewportsStayOnTheScreenWithoutOverflow) {
  struct {
    int32_t x, y, w, h;
    int32_t want[4];
  } cases[] = {
      {INT32_MAX, 0, 40000, 10, {319, 0, 1, 10}},
      {0, INT32_MAX, 10, INT32_MAX, {0, 239, 10, 1}},
      {100, 100, INT32_MAX, INT32_MAX, {100, 100, 220, 140}},
      {INT32_MIN, 0, 10, 10, {INT32_MIN, 0, 10, 10}},
  };
  for (auto& c : cases) {
    dev->SetViewport(c.x, c.y, c.w, c.h);
    const int32_t* v = dev->GetViewport();
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), std::vector<int32_t>(c.want, c.want + 4))
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  // Resets the viewport to 0, 0, 0, 0, which other tests use to mean the whole target.
  dev->SetViewport(0, 0, 0, 0);
}

}  // namespace
