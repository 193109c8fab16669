// pack_archive: packs files as LZO1X-1 members and appends them, with their directory
// and the "sbX" trailer, to a file (the game's executable, or a new archive file).
//
//   pack_archive [--from-start] TARGET FILE|NAME=FILE ...
//
// Members are stored under the file's last path component, or under NAME. Offsets
// count back from the end of TARGET unless --from-start is given, so the archive can be
// moved or appended again as one block.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/archive_writer.h"
#include "files/file_resolver.h"

static bool ReadWhole(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

static int Usage() {
  fprintf(stderr, "usage: pack_archive [--from-start] TARGET FILE|NAME=FILE ...\n");
  return 2;
}

int main(int argc, char** argv) {
  int arg = 1;
  bool fromEnd = true;
  if (arg < argc && strcmp(argv[arg], "--from-start") == 0) fromEnd = false, arg++;
  if (argc - arg < 2) return Usage();
  const char* target = argv[arg++];

  std::vector<uint8_t> base;
  if (FILE* f = fopen(target, "rb")) {
    fclose(f);
    if (!ReadWhole(target, &base)) {
      fprintf(stderr, "pack_archive: cannot read %s\n", target);
      return 1;
    }
  }
  if (base.size() >= 7 && memcmp(&base[base.size() - 7], kArchiveMagic, 3) == 0) {
    fprintf(stderr, "pack_archive: %s already ends with an archive\n", target);
    return 1;
  }
  if (base.size() > 0x7FFFFFFFu) {
    fprintf(stderr, "pack_archive: %s is too large\n", target);
    return 1;
  }

  std::vector<ArchiveInput> members;
  for (; arg < argc; arg++) {
    std::string spec = argv[arg], name, path = spec;
    size_t eq = spec.find('=');
    if (eq != std::string::npos) {
      name = spec.substr(0, eq);
      path = spec.substr(eq + 1);
    } else {
      size_t slash = path.find_last_of("/\\");
      name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    ArchiveInput m;
    m.name = name;
    if (!ReadWhole(path.c_str(), &m.data)) {
      fprintf(stderr, "pack_archive: cannot read %s\n", path.c_str());
      return 1;
    }
    members.push_back(m);
  }

  std::vector<uint8_t> tail;
  std::string error;
  if (!BuildArchive(members, (uint32_t)base.size(), fromEnd, &tail, &error)) {
    fprintf(stderr, "pack_archive: %s\n", error.c_str());
    return 1;
  }
  FILE* f = fopen(target, "ab");
  if (!f || fwrite(tail.data(), 1, tail.size(), f) != tail.size() || fclose(f) != 0) {
    fprintf(stderr, "pack_archive: cannot write %s\n", target);
    return 1;
  }
  printf("pack_archive: %zu members, %zu bytes appended to %s\n", members.size(), tail.size(),
         target);
  return 0;
}
