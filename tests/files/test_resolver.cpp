#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>

#include "archive_fixture.h"
#include "core/program_end.h"
#include "files/archive_writer.h"
#include "files/file_resolver.h"
#include "files/file_stream.h"
#include "files/mem_blocks.h"

namespace {

// Fills a FileResolver by hand: enabled, with no memory block or temporary file held yet.
struct Resolver {
  FileResolver r;
  char out[kResolvedPathSize];
  explicit Resolver(const std::string& archive) {
    r.enabled = 1;
    snprintf(r.archivePath, sizeof r.archivePath, "%s", archive.c_str());
    r.lastTempFile[0] = 0;
    r.lastMemoryBlock = nullptr;
    memset(out, 0, sizeof out);
  }
  // Resolving the empty name finds nothing and, like any resolve, drops the previous product, so
  // no block or temporary file outlives the test.
  ~Resolver() { ResolveFilePath(&r, "", out, 0); }  // releases the last product
  int Resolve(const char* name, int wantMemory) { return ResolveFilePath(&r, name, out, wantMemory); }
};

Bytes ReadStream(const char* name) {
  FileStream s = {};
  if (!s.OpenRead(name)) return Bytes();
  Bytes v(s.size);
  if (!v.empty()) s.Read(v.data(), s.size);
  s.Close();
  return v;
}

// An executable stand-in with an archive appended to it.
std::string MakeArchive(const ArchiveFolder& f, const std::vector<ArchiveInput>& members,
                        bool fromEnd, size_t baseSize = 1000) {
  // BuildArchive is told the base size so member offsets count from the start of the whole file. A
  // chosen baseSize places the first member at a known offset.
  Bytes base = NoiseBytes(baseSize, 99), tail;
  std::string error;
  EXPECT_TRUE(BuildArchive(members, (uint32_t)base.size(), fromEnd, &tail, &error)) << error;
  base.insert(base.end(), tail.begin(), tail.end());
  std::string path = f.work.File("game.bin");
  WriteBytes(path, base);
  return path;
}

// Skips every name starting with '.', which includes "." and "..".
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

}  // namespace

TEST(Resolver, MemberFoundByLastComponentInAnyCaseBothOffsetForms) {
  for (bool fromEnd : {false, true}) {
    ArchiveFolder f;
    Bytes wav = TextBytes(5000), png = NoiseBytes(777, 3);
    std::string archive = MakeArchive(f, {{"x.wav", wav}, {"Pic.png", png}}, fromEnd);
    Resolver r(archive);
    // Only the last component after either separator is matched, ignoring case, so all three
    // spellings find x.wav.
    for (const char* name : {"x.wav", "any/dir/X.WAV", "any\\dir\\X.wav"}) {
      ASSERT_EQ(r.Resolve(name, 1), 1) << name << " fromEnd " << fromEnd;
      EXPECT_EQ(strncmp(r.out, "mem://", 6), 0);
      EXPECT_EQ(ReadStream(r.out), wav);
    }
    ASSERT_EQ(r.Resolve("media/pic.PNG", 1), 1);
    EXPECT_EQ(ReadStream(r.out), png);
    // A name ending in a separator has an empty last component.
    EXPECT_EQ(r.Resolve("x.wav/", 1), 0);
    EXPECT_EQ(r.out[0], 0);
    EXPECT_EQ(r.r.enabled, 1);  // a missing member leaves the resolver on
  }
}

TEST(Resolver, TemporaryMemberFileIsNamedFromOffsetAndPackedSize) {
  ArchiveFolder f;
  // Find noise whose packed member is exactly 0x0107 bytes, stored at offset 0x1235.
  Bytes data;
  // Searches noise lengths until one packs to exactly 0x0107 bytes. The assert fails if none in
  // the range does.
  for (size_t n = 200; n < 263 && data.empty(); n++) {
    Bytes d = NoiseBytes(n, 5);
    if (Lzo1xMember(d).size() == 0x0107) data = d;
  }
  ASSERT_FALSE(data.empty());
  std::string archive = MakeArchive(f, {{"x.wav", data}}, false, 0x1235);
  Resolver r(archive);
  // A wantMemory of 0 unpacks the member to a file in the root's SD folder, whose name comes from
  // the member's offset and packed size.
  ASSERT_EQ(r.Resolve("Sounds/X.WAV", 0), 1);
  std::string expected = f.root.SdFile("sbxBHx.wav");
  EXPECT_EQ(std::string(r.out), expected);
  EXPECT_EQ(FileBytes(expected), data);
  // The next call removes it.
  EXPECT_EQ(r.Resolve("nothing.here", 0), 0);
  EXPECT_FALSE(FileExists(expected));
}

// The disk file is found in any case and returned as spelled on disk. A live block count of zero
// shows that the member was never unpacked.
TEST(Resolver, DiskFileWinsOverMemberAndIsFoundInAnyCase) {
  ArchiveFolder f;
  std::string archive = MakeArchive(f, {{"level.txt", TextBytes(100)}}, false);
  WriteFileText(f.work.File("Level.TXT"), "disk");
  Resolver r(archive);
  ASSERT_EQ(r.Resolve("Level.TXT", 1), 1);
  EXPECT_STREQ(r.out, "Level.TXT");
  ASSERT_EQ(r.Resolve("level.txt", 1), 1);
  EXPECT_STREQ(r.out, "Level.TXT");
  EXPECT_EQ(LiveMemBlockCount(), 0u);
}

TEST(Resolver, FileWithoutTrailerDisablesForGood) {
  ArchiveFolder f;
  std::string plain = f.work.File("plain.bin");
  WriteBytes(plain, NoiseBytes(500, 1));
  Resolver r(plain);
  EXPECT_EQ(r.Resolve("x.wav", 1), 0);
  // A failed trailer check turns the resolver off, and later calls do not read the archive again.
  EXPECT_EQ(r.r.enabled, 0);
  // Even once the file becomes an archive, the resolver does not look again.
  std::string archive = MakeArchive(f, {{"x.wav", TextBytes(10)}}, false);
  snprintf(r.r.archivePath, sizeof r.r.archivePath, "%s", archive.c_str());
  EXPECT_EQ(r.Resolve("x.wav", 1), 0);
  // A missing archive and an empty archive path disable too.
  for (const char* path : {"", "no-such-archive.bin"}) {
    Resolver other(path);
    EXPECT_EQ(other.Resolve("x.wav", 1), 0);
    EXPECT_EQ(other.r.enabled, 0) << path;
  }
}

TEST(Resolver, SecondMemoryResolveFreesTheFirstBlock) {
  ArchiveFolder f;
  Bytes a = TextBytes(3000), b = NoiseBytes(300, 2);
  std::string archive = MakeArchive(f, {{"a.dat", a}, {"b.dat", b}}, true);
  size_t before = LiveMemBlockCount();
  Resolver r(archive);
  ASSERT_EQ(r.Resolve("a.dat", 1), 1);
  std::string first = r.out;
  EXPECT_EQ(ReadStream(first.c_str()), a);
  ASSERT_EQ(r.Resolve("b.dat", 1), 1);
  // Only one block more than before is live: b's block replaced a's.
  EXPECT_EQ(LiveMemBlockCount(), before + 1);
  // The first name now names freed memory: it must not open.
  FileStream s = {};
  EXPECT_EQ(s.OpenRead(first.c_str()), 0);
  EXPECT_EQ(ReadStream(r.out), b);
}

TEST(Resolver, MemoryArchiveAndSetArchiveFilesRelease) {
  ArchiveFolder f;
  Bytes data = TextBytes(2000);
  Bytes bytes = FileBytes(MakeArchive(f, {{"m.txt", data}}, true));
  uint8_t* block = NewMemBlock((uint32_t)bytes.size());
  memcpy(block, bytes.data(), bytes.size());
  char name[kMemNameSize];
  FormatMemName(name, sizeof name, block, (uint32_t)bytes.size());

  // SetArchiveFiles needs the global resolvers that CreateResolvers makes, and points both at the
  // archive.
  CreateResolvers();
  SetArchiveFiles(name, name);
  char out[kResolvedPathSize];
  ASSERT_EQ(ResolveFilePath(g_DataResolver, "M.TXT", out, 1), 1);
  EXPECT_EQ(ReadStream(out), data);
  ASSERT_EQ(ResolveFilePath(g_MusicResolver, "m.txt", out, 0), 1);
  std::string temp = out;
  EXPECT_TRUE(FileExists(temp));
  // Pointing again releases both products and clears the held block (no second free).
  SetArchiveFiles(name, name);
  EXPECT_EQ(g_DataResolver->lastMemoryBlock, nullptr);
  EXPECT_FALSE(FileExists(temp));
  EXPECT_EQ(ResolveFilePath(g_DataResolver, "m.txt", out, 1), 1);
  // ReleaseResolvers clears the global pointers, and only then is the archive's block deleted.
  ReleaseResolvers();
  EXPECT_EQ(g_DataResolver, nullptr);
  DeleteMemBlock(block);
  // An archive path naming memory the runtime never handed out is a missing archive.
  Resolver forged(name);
  EXPECT_EQ(forged.Resolve("m.txt", 1), 0);
  EXPECT_EQ(forged.r.enabled, 0);
}

TEST(Resolver, ShutDownStepRemovesTemporaryFile) {
  ArchiveFolder f;
  std::string archive = MakeArchive(f, {{"song.ogg", NoiseBytes(100, 8)}}, false);
  // Shutdown runs in a child so its process-wide effects stay out of the test process. Exit codes
  // 2, 3 and 4 tell which step failed.
  ChildResult c = RunInChild([&] {
    CreateResolvers();
    SetArchiveFiles(archive.c_str(), archive.c_str());
    char out[kResolvedPathSize];
    if (ResolveFilePath(g_MusicResolver, "song.ogg", out, 0) != 1) _exit(2);
    if (!FileExists(out)) _exit(3);
    // A device check that always passes keeps shutdown from stopping at the graphics step.
    SetGraphicsDeviceCheck([] { return true; });
    ShutdownRuntime();
    _exit(FileExists(out) || g_MusicResolver ? 4 : 0);
  });
  EXPECT_EQ(c.status, 0) << c.out;
}

TEST(Resolver, OverLongAndEmptyNamesAreNotFound) {
  ArchiveFolder f;
  std::string archive = MakeArchive(f, {{"x.wav", TextBytes(10)}}, false);
  Resolver r(archive);
  std::string longName(3000, 'a');
  EXPECT_EQ(r.Resolve(longName.c_str(), 1), 0);
  std::string longMember = "dir/" + std::string(300, 'b');
  EXPECT_EQ(r.Resolve(longMember.c_str(), 1), 0);
  // The output is cleared on failure even when it held text before.
  strcpy(r.out, "junk");
  EXPECT_EQ(r.Resolve("", 1), 0);
  EXPECT_EQ(r.out[0], 0);
  EXPECT_EQ(r.Resolve(nullptr, 1), 0);
  // With a null resolver only disk is searched, and x.wav is not on disk.
  EXPECT_EQ(ResolveFilePath(nullptr, "x.wav", r.out, 1), 0);  // no resolver: disk only
}

// Archives written by a hostile hand: every one answers 0 without touching memory
// outside its buffers (the sanitizer build checks that).
TEST(Resolver, HostileArchivesAnswerZero) {
  ArchiveFolder f;
  Bytes base = NoiseBytes(64, 4);
  Bytes good = Lzo1xMember(TextBytes(4000));
  Bytes corrupt = good;
  // Flips every seventh byte from offset 8, leaving the leading size fields intact.
  for (size_t i = 8; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
  Bytes huge = good;
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;
  Bytes tooBig = good, tooSmall = good;  // sizes that disagree with the stream
  tooBig[0] = 0x88, tooBig[1] = 0x13;      // 5000
  tooSmall[0] = 0xB8, tooSmall[1] = 0x0B;  // 3000
  // Offset of the packed member right after the base bytes, and its packed length.
  uint32_t at = (uint32_t)base.size();
  uint32_t n = (uint32_t)good.size();

  struct Case {
    const char* what;
    Bytes archive;
    const char* request;
  };
  std::vector<Case> cases = {
      {"offset past end", RawArchive(base, good, {{"x.wav", 1u << 30, n}}), "x.wav"},
      {"size past end", RawArchive(base, good, {{"x.wav", at, n + 1000}}), "x.wav"},
      {"size wraps", RawArchive(base, good, {{"x.wav", at + 8, 0xFFFFFFFCu}}), "x.wav"},
      {"packed size 0", RawArchive(base, good, {{"x.wav", at, 0}}), "x.wav"},
      {"packed size 1", RawArchive(base, good, {{"x.wav", at, 1}}), "x.wav"},
      {"packed size 3", RawArchive(base, good, {{"x.wav", at, 3}}), "x.wav"},
      {"huge unpacked size", RawArchive(base, huge, {{"x.wav", at, n}}), "x.wav"},
      {"unpacked size too big", RawArchive(base, tooBig, {{"x.wav", at, n}}), "x.wav"},
      {"unpacked size too small", RawArchive(base, tooSmall, {{"x.wav", at, n}}), "x.wav"},
      {"corrupt stream", RawArchive(base, corrupt, {{"x.wav", at, n}}), "x.wav"},
      {"negative offset before start", RawArchive(base, good, {{"x.wav", 0x80000000u, n}}, false, -22),
       "x.wav"},
      {"directory past end", RawArchive(base, good, {}, false, 0x7FFFFFF0), "x.wav"},
      {"directory before start", RawArchive(base, good, {}, false, INT32_MIN), "x.wav"},
      {"unterminated directory", RawArchive(base, good, {{"a.wav", at, n}}, true, 0, false), "x.wav"},
      {"dot-dot member", RawArchive(base, good, {{"...", at, n}}), "..."},
      {"dot-dot in name", RawArchive(base, good, {{"..x.wav", at, n}}), "..x.wav"},
      {"member with a path", RawArchive(base, good, {{"../x.wav", at, n}}), "x.wav"},
  };
  // Truncated directory: an entry cut in its name, then in its sizes.
  Bytes cutName = base;
  // The entry claims a 200-byte name, but only three name bytes follow before the trailer.
  cutName.push_back(200);
  cutName.insert(cutName.end(), {'x', '.', 'w'});
  cutName.push_back('s'), cutName.push_back('b'), cutName.push_back('X');
  PutU32(&cutName, (uint32_t)base.size());
  cases.push_back({"truncated name", cutName, "x.wav"});
  Bytes cutSizes = base;
  // A whole 5-byte name, then only two bytes where the sizes should be.
  cutSizes.insert(cutSizes.end(), {5, 'x', '.', 'w', 'a', 'v', 1, 2});
  cutSizes.push_back('s'), cutSizes.push_back('b'), cutSizes.push_back('X');
  PutU32(&cutSizes, (uint32_t)base.size());
  cases.push_back({"truncated sizes", cutSizes, "x.wav"});
  cases.push_back({"shorter than a trailer", Bytes{'s', 'b', 'X'}, "x.wav"});

  for (const Case& c : cases) {
    std::string path = f.work.File("hostile.bin");
    WriteBytes(path, c.archive);
    // Both product kinds are tried. On every failure neither a block nor a temporary file may be
    // left held.
    for (int wantMemory : {1, 0}) {
      Resolver r(path);
      EXPECT_EQ(r.Resolve(c.request, wantMemory), 0) << c.what;
      EXPECT_EQ(r.r.lastMemoryBlock, nullptr) << c.what;
      EXPECT_EQ(r.r.lastTempFile[0], 0) << c.what;
    }
  }
  // Nothing was written beside the SD folder or inside it.
  EXPECT_EQ(ListFolder(f.root.dir.path + "/mnt/sd").size(), 0u);
  EXPECT_EQ(ListFolder(f.root.dir.path + "/mnt").size(), 1u);
}

TEST(Resolver, EmptyMemberIsAnEmptyBlock) {
  ArchiveFolder f;
  std::string archive = MakeArchive(f, {{"empty.cfg", {}}}, false);
  Resolver r(archive);
  ASSERT_EQ(r.Resolve("empty.cfg", 1), 1);
  FileStream s = {};
  // An empty member still yields a block that opens, with size 0, and as a file it yields a 0-byte
  // temporary.
  ASSERT_EQ(s.OpenRead(r.out), 1);
  EXPECT_EQ(s.size, 0u);
  ASSERT_EQ(r.Resolve("empty.cfg", 0), 1);
  EXPECT_EQ(FileBytes(r.out).size(), 0u);
}
