/*
 * Tests the file channel built-ins against real files in the work folder and against archive
 * members. It covers the byte layout of each write, reading those formats back, splitting lines,
 * parsing numbers, the open modes and the error codes. A failure that ends the program runs in a
 * child through RunInChild. The test then expects exit status 0 and the printed "OST Error" line.
 * ChannelsTest's TearDown closes every channel after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins_fixture.h"
#include "core/error_state.h"
#include "core/program_end.h"
#include "files/file_channels.h"
#include "files/file_resolver.h"
#include "files/file_stream.h"

namespace {

struct Channels : ChannelsTest {};

TEST_F(Channels, WritesBytesWordsNumbersStringsAndLinesInTheirFormats) {
  ASSERT_EQ(1, ChannelOpen(0, "out.bin", 0));
  // For 1.0f the expected bytes are eight long, so ChannelWriteIeee stores a double.
  ChannelWriteIeee(0, 1.0f);
  // Only the low byte of 0x1FF is written, which gives 0xFF.
  ChannelWriteByte(0, 0x1FF);
  // Words are little-endian, so 0x01020304 is written as 04 03 02 01.
  ChannelWriteWord(0, 0x01020304);
  ChannelWriteWordFloat(0, 1.0f);
  // An empty string writes no bytes, while an empty line still writes its CR LF.
  ChannelWriteString(0, "");
  ChannelWriteString(0, "xy");
  ChannelWriteLine(0, "");
  ChannelWriteLine(0, "hi");
  CloseFileChannel(0);
  std::string expected("\x00\x00\xF0\x3F\x00\x00\x00\x00", 8);
  expected += std::string("\xFF\x04\x03\x02\x01\x00\x00\x80\x3F", 9);
  expected += "xy\r\nhi\r\n";
  EXPECT_EQ(expected, ReadFileText(folder.File("out.bin")));

  ASSERT_EQ(1, ChannelOpen(1, "out.bin", 1));
  float number = 0;
  int32_t word = 0;
  RtString text;
  ChannelReadIeee(1, number);
  EXPECT_EQ(1.0f, number);
  ChannelReadString(1, text, 1);
  EXPECT_EQ(1u, text.length);
  EXPECT_EQ('\xFF', text.data[0]);
  ChannelReadWord(1, word);
  EXPECT_EQ(0x01020304, word);
  ChannelReadWordFloat(1, number);
  EXPECT_EQ(1.0f, number);
  // This line is "xy" because the empty line's CR LF ends it.
  ChannelReadLine(1, text);
  EXPECT_STREQ("xy", text.c_str());
  ChannelReadLine(1, text);
  EXPECT_STREQ("hi", text.c_str());
  EXPECT_EQ(0, RuntimeErrorCode());
}

TEST_F(Channels, ReadsLinesEndedByCrLfOrLfAndEndsTheProgramPastTheEnd) {
  WriteFileText(folder.File("lines.txt"), "ab\r\ncd");
  ChildResult r = RunInChild([] {
    RtString line;
    // Exit codes 10 to 12 mark the step that failed. Reaching 13 means the third read, past the
    // end, did not end the program.
    if (!ChannelOpen(2, "lines.txt", 1)) _exit(10);
    ChannelReadLine(2, line);
    if (strcmp(line.c_str(), "ab") != 0 || line.length != 2) _exit(11);
    ChannelReadLine(2, line);
    if (strcmp(line.c_str(), "cd") != 0 || line.length != 2) _exit(12);
    ChannelReadLine(2, line);
    _exit(13);
  });
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("OST Error: 3\n")) << r.out;
}

TEST_F(Channels, LongLinesComeBackInPiecesOf1024Bytes) {
  std::string longLine(1500, 'q');
  WriteFileText(folder.File("long.txt"), longLine + "\nend\n");
  ASSERT_EQ(1, ChannelOpen(0, "long.txt", 1));
  RtString line;
  ChannelReadLine(0, line);
  EXPECT_EQ(1024u, line.length);
  ChannelReadLine(0, line);
  // The 1500-byte line comes back as 1024 bytes and then the remaining 476.
  EXPECT_EQ(476u, line.length);
  ChannelReadLine(0, line);
  EXPECT_STREQ("end", line.c_str());
}

TEST_F(Channels, LineNumbersAndIntegersConvertLikeTheDialect) {
  WriteFileText(folder.File("n.txt"), "  42abc\n2.5\r\nxyz\n99999999999\n-99999999999\n");
  ASSERT_EQ(1, ChannelOpen(0, "N.TXT", 1));  // any letter case of the last component
  int32_t i = -1;
  float f = -1;
  // Leading spaces are skipped and parsing stops at the first non-digit, so "  42abc" gives 42 and
  // "xyz" gives 0.
  ChannelReadLineInteger(0, i);
  EXPECT_EQ(42, i);
  ChannelReadLineNumber(0, f);
  EXPECT_EQ(2.5f, f);
  ChannelReadLineInteger(0, i);
  EXPECT_EQ(0, i);
  ChannelReadLineInteger(0, i);  // held to the 32-bit range on every target
  EXPECT_EQ(INT32_MAX, i);
  ChannelReadLineInteger(0, i);
  EXPECT_EQ(INT32_MIN, i);
}

TEST_F(Channels, AppendModeAddsToTheFile) {
  WriteFileText(folder.File("log.txt"), "one\r\n");
  // As these tests use them, mode -1 appends, 0 writes and 1 reads.
  ASSERT_EQ(1, ChannelOpen(3, "log.txt", -1));
  ChannelWriteLine(3, "two");
  CloseFileChannel(3);
  EXPECT_EQ("one\r\ntwo\r\n", ReadFileText(folder.File("log.txt")));
}

TEST_F(Channels, OpenFailuresAndChannelsOutOfRange) {
  EXPECT_EQ(0, ChannelOpen(0, "missing.txt", 1));
  EXPECT_EQ(kErrNoSuchFile, RuntimeErrorCode());
  // Opening channel 8 only sets an error code, unlike closing or reading channel 8, which end the
  // program.
  EXPECT_EQ(0, ChannelOpen(8, "missing.txt", 0));  // the program goes on
  EXPECT_EQ(kErrOutOfMemory, RuntimeErrorCode());
  EXPECT_FALSE(FileExists(folder.File("missing.txt")));
  RtString s("old");
  ChannelReadString(9, s, 0);  // a count below 1 never looks at the channel
  EXPECT_EQ(0u, s.length);
  EXPECT_EQ(kErrOutOfMemory, RuntimeErrorCode());  // untouched
}

TEST_F(Channels, FatalFailuresEndTheProgramWithTheirCode) {
  WriteFileText(folder.File("in.txt"), "abc");
  struct Case {
    const char* what;
    std::function<void()> fn;
    const char* line;
  } cases[] = {
      {"close channel 8", [] { CloseFileChannel(8); }, "OST Error: 7\n"},
      {"read channel 8", [] { int32_t w; ChannelReadWord(8, w); }, "OST Error: 7\n"},
      {"write to a closed channel", [] { ChannelWriteByte(4, 1); }, "OST Error: 3\n"},
      {"write to a read channel",
       [] { ChannelOpen(0, "in.txt", 1); ChannelWriteLine(0, "x"); }, "OST Error: 3\n"},
      {"word past the end of a file",
       [] { ChannelOpen(0, "in.txt", 1); int32_t w; ChannelReadWord(0, w); }, "OST Error: 3\n"},
      {"string longer than the file",
       [] { ChannelOpen(0, "in.txt", 1); RtString s; ChannelReadString(0, s, 2000000000); },
       "OST Error: 3\n"},
  };
  for (const Case& c : cases) {
    // Each case runs in its own child, so a case that ends the program does not stop the others.
    // Exit 20 is reached only if the call returned.
    ChildResult r = RunInChild([&] {
      c.fn();
      _exit(20);
    });
    EXPECT_EQ(0, r.status) << c.what;
    EXPECT_NE(std::string::npos, r.out.find(c.line)) << c.what << ": " << r.out;
  }
}

TEST_F(Channels, AnArchiveMemberStaysReadableAfterTheResolverMovesOn) {
  std::string big(3000, 'z');
  UseTestArchive(folder, {{"notes.txt", "first\nsecond\n" + big}, {"other.txt", "other"}});
  ASSERT_EQ(1, ChannelOpen(5, "data/Notes.TXT", 1));
  // A non-null mem shows the channel reads from memory, not from a file on disk.
  ASSERT_NE(nullptr, FileChannelStream(5)->mem);
  // The next resolve frees the resolver's block; the channel keeps its own copy.
  char path[1024];
  ASSERT_EQ(1, ResolveFilePath(g_DataResolver, "other.txt", path, 1));
  RtString line;
  ChannelReadLine(5, line);
  EXPECT_STREQ("first", line.c_str());
  ChannelReadLine(5, line);
  EXPECT_STREQ("second", line.c_str());
  ChannelReadString(5, line, 3000);
  EXPECT_EQ(3000u, line.length);
  EXPECT_EQ(0, memcmp(line.data, big.data(), big.size()));
  int32_t word = 123;
  ChannelReadWord(5, word);  // exactly at the end: nothing copied, no error
  EXPECT_EQ(0, word);
  EXPECT_EQ(0, RuntimeErrorCode());
}

TEST_F(Channels, AStringCountBeyondAnArchiveMemberEndsTheProgramBeforeAllocating) {
  UseTestArchive(folder, {{"small.bin", std::string(10000, 'q')}});
  // For 10001, the second read asks for 5002 bytes when 5000 are left. The larger counts ask for
  // far more than the member holds.
  for (int32_t count : {10001, 0x40000000, 0x7FFFFFFF}) {
    ChildResult r = RunInChild([&] {
      if (!ChannelOpen(2, "small.bin", 1) || !FileChannelStream(2)->mem) _exit(10);
      RtString s;
      ChannelReadString(2, s, 5000);
      if (s.length != 5000) _exit(11);
      ChannelReadString(2, s, count - 5000 + 1);  // one byte more than is left
      _exit(12);
    });
    EXPECT_EQ(0, r.status) << count;
    EXPECT_NE(std::string::npos, r.out.find("OST Error: 3\n")) << count << ": " << r.out;
  }
}

TEST_F(Channels, ShutDownClosesEveryChannel) {
  ChildResult r = RunInChild([] {
    // ShutdownRuntime runs with a device check that always answers true.
    SetGraphicsDeviceCheck([] { return true; });
    if (!ChannelOpen(0, "a.txt", 0) || !ChannelOpen(7, "b.txt", 0)) _exit(10);
    ChannelWriteString(7, "kept");
    ShutdownRuntime();
    // Exit 12 means shutdown cleared the file pointers of both channels. The parent also finds
    // "kept" in b.txt.
    _exit(FileChannelStream(0)->fp || FileChannelStream(7)->fp ? 11 : 12);
  });
  EXPECT_EQ(12, r.status);
  EXPECT_EQ("kept", ReadFileText(folder.File("b.txt")));
}

}  // namespace
