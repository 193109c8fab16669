// Helpers of the file built-in tests: a console root plus a work folder that is the
// current folder, resolvers pointed at an archive of our own, and raw file bytes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

struct BuiltinsFolder {
  TempConsoleRoot root;
  TempDir work;
  std::string oldCwd;
  BuiltinsFolder();
  ~BuiltinsFolder();
  std::string File(const std::string& name) const { return work.File(name); }
};

// Tests in the work folder that use the file channels: every channel is closed afterwards.
struct ChannelsTest : ::testing::Test {
  BuiltinsFolder folder;
  void TearDown() override;
};

// Tests of the stores: both the configuration store and the line table start and end
// empty, and every channel is closed afterwards.
struct StoresTest : ChannelsTest {
  void SetUp() override;
  void TearDown() override;
};

// Writes "archive.bin" in the work folder holding the members (name, bytes) and points
// both resolvers at it. Answers its path.
std::string UseTestArchive(const BuiltinsFolder& folder,
                           const std::vector<std::pair<std::string, std::string>>& members);
