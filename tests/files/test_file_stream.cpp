#include <gtest/gtest.h>

#include <cstring>

#include "archive_fixture.h"
#include "files/file_stream.h"
#include "files/mem_blocks.h"

namespace {
struct MemName {
  char text[kMemNameSize];
  // Formats the name once so a test can open the same block several times.
  MemName(const void* block, uint32_t size) { FormatMemName(text, sizeof text, block, size); }
};
}  // namespace

TEST(FileStream, MemoryNameFormatRoundTrips) {
  uint8_t* block = NewMemBlock(100);
  MemName name(block, 100);
  EXPECT_EQ(strncmp(name.text, "mem://      64.", 15), 0) << name.text;
  FileStream s = {};
  ASSERT_EQ(s.OpenRead(name.text), 1);
  EXPECT_EQ(s.mem, block);
  EXPECT_EQ(s.size, 100u);
  // Whence 2 counts from the end: 100 - 7 = 93.
  EXPECT_EQ(s.Seek(-7, 2), 1);
  EXPECT_EQ(s.pos, 93u);
  // Writers refuse memory names; capitals make an ordinary (missing) file name.
  EXPECT_EQ(s.OpenWrite(name.text), 0);
  EXPECT_EQ(s.OpenAppend(name.text), 0);
  std::string upper = name.text;
  for (int i = 0; i < 3; i++) upper[i] = (char)toupper(upper[i]);
  ChildResult c = RunInChild([&] { _exit(s.OpenRead(upper.c_str())); });
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.out.find("request: fopen(\"MEM://"), std::string::npos);
  DeleteMemBlock(block);
  EXPECT_EQ(s.OpenRead(name.text), 0);  // freed: no longer a block
}

TEST(FileStream, OnlyLiveBlocksOpen) {
  static uint8_t stackless[16];
  const char* forged[] = {"mem://", "mem://      10.", "mem://      10.  zz",
                          "mem://ffffffff.ffffffffffffffffff", "mem://       4.       0"};
  FileStream s = {};
  for (const char* name : forged) EXPECT_EQ(s.OpenRead(name), 0) << name;
  MemName unregistered(stackless, 16);
  EXPECT_EQ(s.OpenRead(unregistered.text), 0);
  RegisterMemBlock(stackless, 16);
  // Registering the static array makes the same name valid; a size of 8 fits within its 16 bytes,
  // but 17 does not.
  EXPECT_EQ(s.OpenRead(unregistered.text), 1);
  MemName tooLarge(stackless, 17);
  EXPECT_EQ(s.OpenRead(tooLarge.text), 0);  // more than the block holds
  MemName part(stackless, 8);
  EXPECT_EQ(s.OpenRead(part.text), 1);
  UnregisterMemBlock(stackless);
}

TEST(FileStream, MemoryReadsStopAtTheBlockEnd) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  RegisterMemBlock(bytes, 4);
  MemName name(bytes, 4);
  FileStream s = {};
  ASSERT_EQ(s.OpenRead(name.text), 1);
  uint8_t got[10];
  memset(got, 0xEE, sizeof got);
  // Only the 4 bytes left are copied, got[4] keeps its 0xEE marker, and the result is still 1.
  EXPECT_EQ(s.Read(got, 10), 1);
  EXPECT_EQ(memcmp(got, bytes, 4), 0);
  EXPECT_EQ(got[4], 0xEE);
  EXPECT_EQ(s.pos, 4u);
  EXPECT_EQ(s.Read(got, 10), 1);  // at the end: nothing copied, still 1
  EXPECT_EQ(s.Seek(5, 0), 0);
  EXPECT_EQ(s.Read(got, 1), 0);  // past the end
  EXPECT_EQ(s.Seek(-1, 0), 0);
  EXPECT_EQ(s.Read(got, 1), 0);  // before the start
  EXPECT_EQ(s.Seek(-2, 2), 1);
  // From position 2 the huge count is cut to the two bytes left, so got[0] gets the value 3.
  EXPECT_EQ(s.Read(got, 0xFFFFFFFFu), 1);  // huge counts are cut to what is left
  EXPECT_EQ(got[0], 3);
  EXPECT_EQ(s.Write(got, 1), 0);
  s.Close();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.Read(got, 1), 0);
  EXPECT_EQ(s.Seek(0, 0), 0);
  // After Close, reads and seeks fail, but a write of zero bytes still returns 1.
  EXPECT_EQ(s.Write(got, 0), 1);  // nothing to write: 1 even when closed
  UnregisterMemBlock(bytes);
}

TEST(FileStream, FilesWriteAppendAndRead) {
  ArchiveFolder f;
  WriteFileText(f.work.File("Save.dat"), "old contents");
  FileStream s = {};
  ASSERT_EQ(s.OpenWrite("Save.dat"), 1);  // the old file is removed first
  EXPECT_EQ(s.Write("abc", 3), 1);
  s.Close();
  ASSERT_EQ(s.OpenAppend("SAVE.DAT"), 1);
  EXPECT_EQ(s.Write("defg", 4), 1);
  s.Close();
  EXPECT_EQ(ReadFileText(f.work.File("Save.dat")), "abcdefg");

  ASSERT_EQ(s.OpenRead("save.dat"), 1);
  EXPECT_EQ(s.size, 7u);
  char buf[8] = {};
  EXPECT_EQ(s.Seek(-3, 2), 1);
  EXPECT_EQ(s.Read(buf, 3), 1);
  EXPECT_STREQ(buf, "efg");
  // A disk read at the end returns 0 but still moves pos to 8, so Seek(-3, 1) lands on 5, where
  // "fg" begins.
  EXPECT_EQ(s.Read(buf, 1), 0);  // at the end of a file: 0, the position still advances
  EXPECT_EQ(s.pos, 8u);
  EXPECT_EQ(s.Seek(-3, 1), 1);
  EXPECT_EQ(s.Read(buf, 2), 1);
  EXPECT_EQ(std::string(buf, 2), "fg");
  EXPECT_EQ(s.Seek(-20, 0), 0);
  s.Close();

  ChildResult c = RunInChild([] {
    FileStream w = {};
    // Both opens must fail, so any success makes the exit status nonzero.
    _exit(w.OpenWrite("no/such/folder/x.dat") + w.OpenRead("") * 2);
  });
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.out.find("can't write to file: no/such/folder/x.dat\n"), std::string::npos);
}
