/*
 * Drives the accelerometer's SIGIO service by raising the signal on the test thread, then checks
 * the console lines it prints and the register transfers it logs on the fake chip. The cases cover
 * no event, KXTF9 tap, tilt and activity reports, KXTE9 activity and tilt, failed reads, keeping
 * errno and the last reading, and a kernel-raised SIGIO through a FIFO opened in place of the
 * device file. Register 0x18 is set before each raise and decides whether any event is reported.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "accel_fixture.h"
#include "input_sound/accel_chip.h"
#include "platform/console.h"

namespace {

// Clearing the log and the console first leaves only what the handler did. raise() runs the
// handler on this thread before it returns, so the checks that follow see the finished service.
struct AccelSigio : AccelFixture {
  // The service's transfers after a SIGIO raised on this thread.
  void Raise() {
    chip.log.clear();
    console.Text().clear();
    raise(SIGIO);
  }
};

TEST_F(AccelSigio, NoEventPrintsBothWarningsReleasesAndUnmasks) {
  OpenOn(FakeI2cChip::Kxtf9());
  chip.regs[0x18] = 0x00;
  Raise();
  EXPECT_EQ(Lines(), "-W- status_reg (0x00) \n-W- no interrupt event (0x00) \n");
  ASSERT_FALSE(chip.log.empty());
  // Even with no event, the service reads 0x1A and ends by writing 0x1E with bit 0x20 set.
  EXPECT_EQ(chip.log.back().command, 0x1E);
  EXPECT_EQ(chip.log.back().dir, kI2cWrite);
  EXPECT_EQ(chip.regs[0x1E] & 0x20, 0x20);
  bool releasedInt = false;
  for (const FakeTransfer& t : chip.log) releasedInt |= t.command == 0x1A && t.dir == kI2cRead;
  EXPECT_TRUE(releasedInt);
}

TEST_F(AccelSigio, Kxtf9TapTiltAndActivity) {
  OpenOn(FakeI2cChip::Kxtf9());
  chip.regs[0x18] = 0x10;
  chip.regs[0x15] = 16;                 // tap direction X+
  chip.regs[0x16] = 0x08 | 0x01 | 0x02;  // double tap, tilt, activity
  chip.regs[0x10] = 4;
  chip.regs[0x11] = 1;
  Raise();
  EXPECT_EQ(Lines(),
            "-W- status_reg (0x10) \n"
            "X+, (2)  Left \n"
            "Y+,  Potrait UP \n"
            "TODO: TF9 motion detection process \n");
  // Tilt alone, with equal values in 0x10 and 0x11, prints the unchanged-state line instead of a
  // direction.
  chip.regs[0x16] = 0x01;
  chip.regs[0x10] = 0x20;
  chip.regs[0x11] = 0x20;
  Raise();
  EXPECT_EQ(Lines(), "-W- status_reg (0x10) \nTilt State is prev(0x20) == curr(0x20) \n");
}

TEST_F(AccelSigio, Kxte9ActivityAndTilt) {
  OpenOn(FakeI2cChip::Kxte9());
  chip.regs[0x18] = 0x10;
  // The two activity flags in 0x06 give two lines, each quoting register 0x17. On this model the
  // unmask bit checked afterwards is 0x10 of 0x1E, not 0x20.
  chip.regs[0x16] = 0x06 | 0x01;
  chip.regs[0x17] = 0xA5;
  chip.regs[0x10] = 32;
  chip.regs[0x11] = 2;
  Raise();
  EXPECT_EQ(Lines(),
            "-W- status_reg (0x10) \n"
            "0xa5, activity state has changed to Inactive \n"
            "0xa5, activity state has changed to Active \n"
            "X-,  Landscape RIGHT \n");
  EXPECT_EQ(chip.regs[0x1E] & 0x10, 0x10);
}

TEST_F(AccelSigio, FailedReadsSkipReportsAndKeepTheOutputMasked) {
  OpenOn(FakeI2cChip::Kxtf9());
  chip.regs[0x18] = 0x10;
  chip.regs[0x16] = 0x01;
  // A failed read of 0x15 drops the tap report, but the status line is still printed.
  chip.failReads = {0x15};
  Raise();
  EXPECT_EQ(Lines(), "-W- status_reg (0x10) \n");
  // A failed status read is treated as status 0.
  chip.failReads = {0x18};
  Raise();
  EXPECT_EQ(Lines(), "-W- status_reg (0x00) \n-W- no interrupt event (0x00) \n");
  // When 0x1E itself can't be read, the service writes nothing at all, so the register keeps 0x80
  // and the interrupt output stays masked.
  chip.failReads = {0x1E};
  chip.regs[0x1E] = 0x80;
  Raise();
  EXPECT_EQ(chip.regs[0x1E], 0x80);
  EXPECT_EQ(chip.Writes(), 0u);
}

TEST_F(AccelSigio, ServiceLeavesReadingsAndErrnoAlone) {
  OpenOn(FakeI2cChip::Kxtf9());
  chip.regs[0x07] = 0x40;
  int32_t x, y, z;
  AccelReadXyz(&x, &y, &z);
  chip.regs[0x07] = 0x00;
  chip.regs[0x18] = 0x10;
  // The handler must leave errno as it found it, because it can interrupt code that is about to
  // read errno.
  errno = 1234;
  Raise();
  EXPECT_EQ(errno, 1234);
  // With every read failing, the next reading falls back on the last good one, 33000. This shows
  // the service's own transfers did not replace it with the 0x00 now in 0x07.
  chip.failAll = true;
  AccelReadXyz(&x, &y, &z);
  EXPECT_EQ(x, 33000);
}

TEST_F(AccelSigio, DeviceThatSignalsMakesTheKernelRaiseSigio) {
  // A FIFO stands for "/dev/accel": data arriving on it raises SIGIO like the chip's line.
  ASSERT_TRUE(EnsureConsoleFolder("/dev"));
  std::string path = ConsolePath("/dev/accel");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  chip.regs[0x18] = 0x00;
  chip.Install();
  AccelOpen();
  struct sigaction installed;
  ASSERT_EQ(sigaction(SIGIO, nullptr, &installed), 0);
  EXPECT_EQ(installed.sa_handler, AccelSignalHandler);
  EXPECT_TRUE(installed.sa_flags & SA_RESTART);  // interrupted calls elsewhere restart
  console.Text().clear();
  // A non-blocking write-only open of a FIFO fails unless some reader has it open, so success here
  // shows that AccelOpen holds the read end.
  int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_NE(writer, -1);
  ASSERT_EQ(write(writer, "x", 1), 1);
  // The signal now arrives asynchronously, so the loop polls for up to about 200 ms.
  for (int i = 0; i < 200 && Lines().empty(); i++) usleep(1000);
  close(writer);
  EXPECT_EQ(Lines(), "-W- status_reg (0x00) \n-W- no interrupt event (0x00) \n");
}

}  // namespace
