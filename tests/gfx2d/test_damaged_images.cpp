// Damaged copies of good BMP, PNG and JPEG files through the device's loaders, as
// files and as archive members: each loads or fails with error 3, and nothing crashes
// (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_state.h"
#include "damaged_bytes.h"
#include "files/archive_writer.h"
#include "files/file_resolver.h"
#include "gfx2d/draw_builtins.h"
#include "gfx2d/font_builtins.h"
#include "gfx2d/graphics_device.h"
#include "device_fixture.h"

namespace {

struct DamagedImages : DeviceFixture {
  void SetUp() override {
    DeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    CreateResolvers();
  }
  void TearDown() override {
    ReleaseResolvers();
    DeviceFixture::TearDown();
  }
  // Loads name as an image and as a font; false when a result is neither a picture
  // nor error 3. Counts the images loaded.
  int loaded = 0;
  bool LoadsOrFailsCleanly(const std::string& name, bool asFontToo) {
    LoadImageFile(RtString(name.c_str()), 5);
    int32_t code = RuntimeErrorCode();
    if (code == 0 ? dev->images[5].width <= 0 : code != kErrNoSuchFile) return false;
    loaded += code == 0;
    if (!asFontToo) return true;
    LoadFontFile(name.c_str(), 3);
    code = RuntimeErrorCode();
    return code == 0 || code == kErrNoSuchFile;
  }
};

TEST_F(DamagedImages, LoadOrFailWithError3AsFilesAndAsArchiveMembers) {
  int copies = 0;
  for (const char* format : {"fuzz_bmp", "fuzz_png", "fuzz_jpeg"}) {
    std::vector<std::string> seeds =
        ReadFolderFiles(std::string(OST_SOURCE_DIR) + "/tests/fuzz/corpus/" + format);
    ASSERT_FALSE(seeds.empty()) << format;
    for (const std::string& seed : seeds) {
      std::vector<std::string> all = DamagedCopies(seed);
      std::vector<ArchiveInput> members;
      for (size_t i = 0; i < all.size(); i += 6) {
        copies++;
        std::string file = root.dir.File("damaged.img");
        WriteFileText(file, all[i]);
        EXPECT_TRUE(LoadsOrFailsCleanly(file, true)) << format << " copy " << i;
        members.push_back({"m" + std::to_string(i) + ".img", std::vector<uint8_t>(all[i].begin(), all[i].end())});
      }
      std::vector<uint8_t> bytes;
      std::string error;
      ASSERT_TRUE(BuildArchive(members, 0, false, &bytes, &error)) << error;
      std::string archive = root.dir.File("images.pak");
      WriteFileText(archive, std::string(bytes.begin(), bytes.end()));
      SetArchiveFiles(archive.c_str(), archive.c_str());
      for (const ArchiveInput& m : members) EXPECT_TRUE(LoadsOrFailsCleanly(m.name, false)) << format << " " << m.name;
      SetArchiveFiles("", "");
    }
  }
  EXPECT_GT(copies, 150);
  EXPECT_GT(loaded, 0);
}

}  // namespace
