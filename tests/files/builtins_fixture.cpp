/*
 * Fixtures for the file built-in tests. BuiltinsFolder enters its work folder and then creates the
 * resolvers, and it releases them before changing back. StoresTest empties the configuration store
 * and the line table before and after each test, then closes the channels through ChannelsTest.
 * UseTestArchive packs the members into archive.bin and points both resolvers at it.
 */
#include "builtins_fixture.h"

#include <cstdio>
#include <unistd.h>

#include "files/archive_writer.h"
#include "files/config_store.h"
#include "files/file_channels.h"
#include "files/file_resolver.h"
#include "files/line_table.h"

BuiltinsFolder::BuiltinsFolder() {
  char buf[4096];
  oldCwd = getcwd(buf, sizeof buf) ? buf : ".";
  if (chdir(work.path.c_str()) != 0) perror("chdir");
  CreateResolvers();
}

BuiltinsFolder::~BuiltinsFolder() {
  ReleaseResolvers();
  if (chdir(oldCwd.c_str()) != 0) perror("chdir");
}

void StoresTest::SetUp() {
  // Opening the empty name writes out any pending changes of the previous file and leaves the
  // store empty.
  ConfigOpenFile("");
  GetLineTable().Open(nullptr);
}

void ChannelsTest::TearDown() {
  // Channels 0 to 7 are the usable ones; the tests use channel 8 as the out-of-range case.
  for (uint32_t c = 0; c < 8; c++) CloseFileChannel(c);
}

void StoresTest::TearDown() {
  ConfigOpenFile("");
  GetLineTable().Open(nullptr);
  ChannelsTest::TearDown();
}

std::string UseTestArchive(const BuiltinsFolder& folder,
                           const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<ArchiveInput> inputs;
  for (const auto& m : members) inputs.push_back({m.first, std::vector<uint8_t>(m.second.begin(), m.second.end())});
  std::vector<uint8_t> bytes;
  std::string error;
  BuildArchive(inputs, 0, false, &bytes, &error);
  std::string path = folder.File("archive.bin");
  WriteFileText(path, std::string(bytes.begin(), bytes.end()));
  // Both resolvers are given the same archive path.
  SetArchiveFiles(path.c_str(), path.c_str());
  return path;
}
