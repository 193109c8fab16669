// The desktop build's video driver: the X display or the dummy driver, never a terminal one.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gfx2d/video_start.h"
#include "test_support.h"

namespace {

// Starts SDL's video in a child with the given SDL_VIDEODRIVER (null: unset) and a
// display that cannot be opened; prints what it got.
ChildResult StartWith(const char* driver) {
  const std::string display = AbsentDisplay();
  return RunInChild([&] {
    TempConsoleRoot root;
    setenv("DISPLAY", display.c_str(), 1);
    if (driver) setenv("SDL_VIDEODRIVER", driver, 1); else unsetenv("SDL_VIDEODRIVER");
    const int result = StartSdl(SDL_INIT_VIDEO);
    char name[64] = "";
    SDL_VideoDriverName(name, sizeof name);
    const char* left = getenv("SDL_VIDEODRIVER");
    printf("result=%d driver=%s env=%s\n", result, name, left ? left : "(unset)");
    SDL_Quit();
    _exit(0);
  });
}

}  // namespace

TEST(VideoStart, WithoutADisplayTheDummyDriverRunsAndSaysSo) {
  ChildResult r = StartWith(nullptr);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Once, with the display's name and SDL's reason ("No available video device").
  const std::string head =
      std::string(kNoDisplayLine) + "; X display \"" + AbsentDisplay() + "\": ";
  ASSERT_EQ(r.out.find(head), 0u) << r.out;
  EXPECT_GT(r.out.find('\n'), head.size()) << r.out;
  EXPECT_EQ(r.out.find(kNoDisplayLine, 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result=0 driver=dummy env=(unset)"), std::string::npos) << r.out;
}

TEST(VideoStart, AnExplicitDriverIsRespected) {
  ChildResult r = StartWith("dummy");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(kNoDisplayLine), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result=0 driver=dummy env=dummy"), std::string::npos) << r.out;
  // A driver that cannot start is SDL's failure, not replaced behind the user's back.
  r = StartWith("no_such_driver");
  EXPECT_EQ(r.out.find(kNoDisplayLine), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result=-1"), std::string::npos) << r.out;
}
