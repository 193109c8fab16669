#include "builtins_fixture.h"

#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "files/file_resolver.h"
#include "files/packed_stream.h"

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

static void PutWord(std::string& s, uint32_t x) {
  for (int k = 0; k < 4; k++) s += (char)(uint8_t)(x >> (8 * k));
}

std::string UseTestArchive(const BuiltinsFolder& folder,
                           const std::vector<std::pair<std::string, std::string>>& members) {
  std::string bytes = "not an archive by itself\n", directory;
  for (const auto& m : members) {
    PackedStream* packer = new PackedStream(1);
    uint32_t n = packer->Pack((const uint8_t*)m.second.data(), (uint32_t)m.second.size());
    directory += (char)m.first.size();
    directory += m.first;
    PutWord(directory, (uint32_t)bytes.size());
    PutWord(directory, n);
    bytes.append((const char*)packer->out, n);
    delete packer;
  }
  uint32_t directoryOffset = (uint32_t)bytes.size();
  bytes += directory;
  bytes += '\0';
  bytes += "sbX";
  PutWord(bytes, directoryOffset);
  std::string path = folder.File("archive.bin");
  WriteFileText(path, bytes);
  SetArchiveFiles(path.c_str(), path.c_str());
  return path;
}
