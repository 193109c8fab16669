/*
 * Turns a requested name into a path a loader can open: first the disk, then a case-insensitive
 * match, then a member of the packed archive. An archive member is unpacked and handed out either
 * as a registered memory block or as a temporary file. Each resolver holds at most one such
 * product, which is released on its next call, by PointAt and on deletion. A missing or
 * unrecognised archive clears enabled, so later misses skip the archive. CreateResolvers must run
 * before SetArchiveFiles, since PointAt ignores a null resolver.
 */
#include "files/file_resolver.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/program_end.h"
#include "files/file_lookup.h"
#include "files/file_stream.h"
#include "core/little_endian.h"
#include "files/mem_blocks.h"
#include "files/packed_stream.h"
#include "platform/console.h"

const uint8_t kArchiveMagic[3] = {0x73, 0x62, 0x58};

FileResolver* g_DataResolver = nullptr;
FileResolver* g_MusicResolver = nullptr;

// Frees what the previous ResolveFilePath handed out, so a loader must be done with a returned
// path before the same resolver is called again.
static void ReleaseProduct(FileResolver* r) {
  if (r->lastMemoryBlock) {
    DeleteMemBlock(r->lastMemoryBlock);
    r->lastMemoryBlock = nullptr;
  }
  if (r->lastTempFile[0]) {
    remove(r->lastTempFile);
    r->lastTempFile[0] = 0;
  }
}

static FileResolver* NewResolver() {
  FileResolver* r = new FileResolver;
  r->enabled = 1;
  r->archivePath[0] = 0;
  r->lastTempFile[0] = 0;
  r->lastMemoryBlock = nullptr;
  return r;
}

static void DeleteResolver(FileResolver*& r) {
  if (!r) return;
  ReleaseProduct(r);
  delete r;
  r = nullptr;
}

void ReleaseResolvers() {
  DeleteResolver(g_DataResolver);
  DeleteResolver(g_MusicResolver);
}

void CreateResolvers() {
  ReleaseResolvers();
  g_DataResolver = NewResolver();
  g_MusicResolver = NewResolver();
  SetShutdownStep(kShutdownResolvers, ReleaseResolvers);
}

static void PointAt(FileResolver* r, const char* path) {
  if (!r) return;
  // Pointing at an archive re-enables a resolver that an earlier missing or bad archive disabled.
  r->enabled = 1;
  ReleaseProduct(r);
  if (!path || strlen(path) >= sizeof r->archivePath) path = "";  // too long: no archive
  strcpy(r->archivePath, path);
}

void SetArchiveFiles(const char* dataPath, const char* musicPath) {
  PointAt(g_DataResolver, dataPath);
  PointAt(g_MusicResolver, musicPath);
}

// Reads exactly n bytes inside the stream's size; false otherwise.
static bool ReadExact(FileStream& s, void* buffer, uint32_t n) {
  // pos and size are taken as signed 32-bit; the 64-bit sum cannot wrap. For example, pos 100, n
  // 20 and size 110 fails.
  int64_t at = (int32_t)s.pos;
  if (at < 0 || at + (int64_t)n > (int64_t)s.size) return false;
  if (n == 0) return true;
  if (s.fp) return s.Read(buffer, n) == 1;
  memcpy(buffer, s.mem + at, n);
  s.pos += n;
  return true;
}

// A stored name the resolver will use: no separators, no "..", no NUL bytes.
static bool IsSafeMemberName(const char* name, size_t len) {
  for (size_t i = 0; i < len; i++) {
    char c = name[i];
    if (c == '/' || c == '\\' || c == 0) return false;
    // Any pair of dots is refused, for example "a..b" as well as "..".
    if (c == '.' && i + 1 < len && name[i + 1] == '.') return false;
  }
  return true;
}

struct Member {
  char name[256];
  uint32_t offset, packedSize;
};

// Walks the directory for the last component of the request. 1 found, 0 not found or
// damaged directory.
static int FindMember(FileStream& s, const char* leaf, Member* m) {
  size_t leafLen = strlen(leaf);
  for (;;) {
    uint8_t len;
    if (!ReadExact(s, &len, 1) || len == 0) return 0;
    uint8_t tail[8];
    // A length byte is at most 255 and name holds 256 bytes, so the terminator at name[len] always
    // fits.
    if (!ReadExact(s, m->name, len) || !ReadExact(s, tail, 8)) return 0;
    m->name[len] = 0;
    // A skipped entry has already had its name and 8 tail bytes consumed, so the walk stays
    // aligned on the next entry.
    if (len != leafLen || !IsSafeMemberName(m->name, len)) continue;
    if (strncasecmp(m->name, leaf, len) != 0) continue;
    m->offset = LoadLe32(tail);
    m->packedSize = LoadLe32(tail + 4);
    return 1;
  }
}

// Opens the archive and finds the member; on success s is positioned at the member.
// Answers 1 found, 0 not found, -1 not an archive (disables the resolver).
static int LocateMember(FileResolver* r, FileStream& s, const char* name, Member* m) {
  if (!s.OpenRead(r->archivePath)) return -1;
  int64_t size = (int32_t)s.size;
  uint8_t trailer[7];
  if (size < 7 || !s.Seek((int32_t)(size - 7), 0) || !ReadExact(s, trailer, 7)) return 0;
  // Only a missing trailer answers -1 and disables the resolver; damage found after this point
  // answers 0 and keeps it enabled.
  if (memcmp(trailer, kArchiveMagic, 3) != 0) return -1;
  int32_t dirOffset = (int32_t)LoadLe32(trailer + 3);
  bool fromEnd = dirOffset < 0;
  // For example, size 1000 and dirOffset -107 give dir 893, which must not lie inside the 7-byte
  // trailer.
  int64_t dir = fromEnd ? size + dirOffset : dirOffset;
  if (dir < 0 || dir > size - 7 || !s.Seek((int32_t)dir, 0)) return 0;

  const char* leaf = name;
  // Only the part after the last '/' or '\' is looked up, so folders in the request are ignored.
  for (const char* p = name; *p; p++)
    if (*p == '/' || *p == '\\') leaf = p + 1;
  if (!FindMember(s, leaf, m)) return 0;

  int64_t at = fromEnd ? size + (int32_t)m->offset : (int64_t)m->offset;
  // A member must hold at least its 4-byte unpacked-size head and lie wholly inside the archive.
  if (m->packedSize < 4 || at < 0 || at + (int64_t)m->packedSize > size) return 0;
  if (!s.Seek((int32_t)at, 0)) return 0;
  return 1;
}

// Reads and unpacks the member at the stream's position into ps. True on success.
static bool UnpackMember(FileStream& s, const Member& m, PackedStream& ps) {
  uint8_t head[4];
  // An unpacked size above kMaxUnpackedSize is refused before anything is allocated.
  if (!ReadExact(s, head, 4) || LoadLe32(head) > kMaxUnpackedSize) return false;
  bool ok = false;
  if (s.mem) {
    // A memory archive is unpacked in place; pos - 4 points back at the head just read, so Unpack
    // sees the whole member.
    ps.Unpack(s.mem + s.pos - 4, m.packedSize, &ok);
    return ok;
  }
  uint8_t* packed = new uint8_t[m.packedSize];
  memcpy(packed, head, 4);
  if (ReadExact(s, packed + 4, m.packedSize - 4)) ps.Unpack(packed, m.packedSize, &ok);
  delete[] packed;
  return ok;
}

static int WriteTempFile(FileResolver* r, const Member& m, const PackedStream& ps, char* out) {
  char prefix[6] = "sbx__";
  // The two letters come from the member's offset and packed size. For example, offset 0x1234
  // gives 0x34 = 52, 52 % 26 = 0, which is 'A'.
  prefix[3] = (char)('A' + (m.offset & 0xFF) % 26);
  prefix[4] = (char)('A' + (m.packedSize & 0xFF) % 26);
  std::string path = ConsolePath("/mnt/sd/") + prefix + m.name;
  if (path.size() >= kResolvedPathSize) return 0;
  EnsureConsoleFolder("/mnt/sd");
  remove(path.c_str());
  FILE* f = fopen_case(path.c_str(), "wb");
  if (!f) f = fopen(path.c_str(), "wb");
  if (!f) {
    printf("can't write to file: %s\n", path.c_str());
    return 0;
  }
  bool written = ps.outLength == 0 || fwrite(ps.out, ps.outLength, 1, f) == 1;
  // A failing fclose counts as a failed write, and the partial file is removed.
  if (fclose(f) != 0) written = false;
  if (!written) {
    remove(path.c_str());
    return 0;
  }
  // Recorded so the next call on this resolver removes the file.
  strcpy(r->lastTempFile, path.c_str());
  strcpy(out, path.c_str());
  return 1;
}

int ResolveFilePath(FileResolver* r, const char* name, char* out, int wantMemory) {
  if (r) ReleaseProduct(r);
  if (!name || !*name) {
    if (out) out[0] = 0;
    return 0;
  }
  size_t len = strlen(name);
  // A name this long leaves out untouched.
  if (len >= kResolvedPathSize) return 0;  // too long to hand out: not found
  if (NameOpensAsGiven(name)) {
    memcpy(out, name, len + 1);
    return 1;
  }
  if (FindFileCaseInsensitive(name, out, kResolvedPathSize)) return 1;
  if (!r || !r->enabled) return 0;
  // With no archive set, the first miss disables the resolver for good.
  if (!r->archivePath[0]) {
    r->enabled = 0;
    return 0;
  }

  FileStream s = {};
  Member m;
  int found = LocateMember(r, s, name, &m);
  if (found < 0) r->enabled = 0;
  if (found <= 0) {
    s.Close();
    // A -1 (not an archive) leaves out as it was; only a member that is not found clears it.
    if (found == 0) out[0] = 0;
    return 0;
  }
  PackedStream* ps = new PackedStream(1);
  int result = 0;
  if (UnpackMember(s, m, *ps)) {
    if (wantMemory) {
      uint32_t n = ps->outLength;
      r->lastMemoryBlock = ps->TakeOutput();
      // A member that unpacks to nothing still gets a one-byte block, so the registered name has
      // an address; its length stays 0.
      if (!r->lastMemoryBlock) r->lastMemoryBlock = new uint8_t[1];
      RegisterMemBlock(r->lastMemoryBlock, n);
      FormatMemName(out, kResolvedPathSize, r->lastMemoryBlock, n);
      result = 1;
    } else {
      result = WriteTempFile(r, m, *ps, out);
    }
  } else {
    out[0] = 0;
  }
  s.Close();
  delete ps;
  return result;
}
