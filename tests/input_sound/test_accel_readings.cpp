/*
 * Checks how the accelerometer driver turns register bytes from a fake I2C chip into readings:
 * KXTE9 and KXTF9 count-to-milli-g scaling, how many bus transfers a reading costs, that a failed
 * reading leaves the previous values in place, that high-pass outputs exist only on the KXTF9, and
 * that the device file opens and closes beside the bus. Each test starts the driver on a chosen
 * chip model through OpenOn, then sets chip.regs directly before reading.
 */
#include <functional>
#include <signal.h>
#include <sys/stat.h>

#include "accel_fixture.h"
#include "input_sound/accel_chip.h"
#include "platform/console.h"

namespace {

using AccelReadings = AccelFixture;

TEST_F(AccelReadings, Kxte9CountsToMilliG) {
  OpenOn(FakeI2cChip::Kxte9());
  // The reading keeps the top six bits of the register, centred on 32 at 1000 mg per 16 counts:
  // 48<<2 gives (48-32)*62.5 = 1000, 0 gives -2000, 63<<2 gives 1937.5 cut to 1937, and the two
  // low bits change nothing.
  struct Case {
    uint8_t reg;
    int32_t milliG;
  } cases[] = {{0x80, 0}, {48 << 2, 1000}, {0, -2000}, {63 << 2, 1937}, {(63 << 2) | 3, 1937}};
  for (const Case& c : cases) {
    chip.regs[0x12] = c.reg;
    int32_t x, y, z;
    AccelReadXyz(&x, &y, &z);
    // AccelReadXyz reports 33 units per milli-g, so 1000 mg reads as 33000.
    EXPECT_EQ(x, 33 * c.milliG) << int(c.reg);
  }
}

struct Tf9Case {
  uint8_t ctrl1;  // resolution bit 6 and range bits 4:3
  uint8_t lo, hi;
  int32_t milliG;
};

TEST_F(AccelReadings, Kxtf9CountsToMilliG) {
  OpenOn(FakeI2cChip::Kxtf9());
  // In 8-bit mode (ctrl1 0x00) the signed high byte counts 64 per g: 0x7F is 127*15.625 = 1984.4
  // and 0xFF is -15.6, both cut toward zero. Bit 6 adds the low nibble for 12 bits, so 0xFFF0 is
  // -1 and reads 0. Range code 1 (0x08) makes 32 counts a g, and code 2 (0x10) makes 16, or 256 in
  // 12 bits, so 0x800 is -8000.
  const Tf9Case cases[] = {
      {0x00, 0x00, 0x40, 1000}, {0x00, 0x00, 0xC0, -1000}, {0x00, 0x00, 0x7F, 1984},
      {0x00, 0x00, 0xFF, -15},  {0x40, 0x00, 0x40, 1000},  {0x40, 0xF0, 0xFF, 0},
      {0x10, 0x00, 0x10, 1000}, {0x08, 0x00, 0x40, 2000},  {0x50, 0x00, 0x80, -8000},
  };
  for (const Tf9Case& c : cases) {
    chip.regs[0x1B] = c.ctrl1;
    chip.regs[0x0A] = c.lo;  // z
    chip.regs[0x0B] = c.hi;
    int32_t x, y, z;
    ASSERT_EQ(AccelReadMilliG(&x, &y, &z), 0);
    EXPECT_EQ(z, c.milliG) << std::hex << int(c.ctrl1) << " " << int(c.hi) << int(c.lo);
  }
  // The 12-bit raw count of 0xFF 0xF0 is -1.
  chip.regs[0x1B] = 0x40;
  chip.regs[0x0A] = 0xF0;
  chip.regs[0x0B] = 0xFF;
  int32_t x, y, z;
  // AccelReadCounts returns the sign-extended 12-bit value with no scaling.
  ASSERT_EQ(AccelReadCounts(&x, &y, &z), 0);
  EXPECT_EQ(z, -1);
}

TEST_F(AccelReadings, ReadingCostsThreeTransfersWithBlockReadsAndEightWithout) {
  OpenOn(FakeI2cChip::Kxtf9());
  int32_t x, y, z;
  AccelReadXyz(&x, &y, &z);
  EXPECT_EQ(chip.log.size(), 3u);
  g_AccelChip.blockReads = 0;
  // chip.log holds one entry per bus transfer, so clearing it between readings makes its size the
  // cost of the second reading alone.
  chip.log.clear();
  AccelReadXyz(&x, &y, &z);
  EXPECT_EQ(chip.log.size(), 8u);
}

TEST_F(AccelReadings, FailedReadingKeepsTheLastGoodOne) {
  OpenOn(FakeI2cChip::Kxtf9());
  chip.regs[0x07] = 0x40;  // x +1 g
  chip.regs[0x09] = 0xC0;  // y -1 g
  int32_t x, y, z;
  AccelReadXyz(&x, &y, &z);
  EXPECT_EQ(x, 33000);
  EXPECT_EQ(y, -33000);
  chip.regs[0x07] = 0x20;
  // Each lambda breaks one reading in a different way: the read of register 0x06 fails, the block
  // read comes back two bytes short, or the range bits are set to code 3. The reading after each
  // must still show the earlier 0x40 and 0xC0 values, not the new 0x20.
  for (auto fail : {std::function<void()>([&] { chip.failReads = {0x06}; }),
                    std::function<void()>([&] { chip.shortBlockBy = 2; }),
                    // Range code 3 has no scale: not a reading (and no division by zero).
                    std::function<void()>([&] { chip.regs[0x1B] |= 0x18; })}) {
    fail();
    AccelReadXyz(&x, &y, &z);
    EXPECT_EQ(x, 33000);
    EXPECT_EQ(y, -33000);
    // All three breakages are undone after every case, so only one applies at a time.
    chip.failReads.clear();
    chip.shortBlockBy = 0;
    chip.regs[0x1B] &= ~0x18;
  }
  // With nothing broken, the pending 0x20 is read: 500 mg times 33 is 16500. This shows the
  // earlier readings were refused and the registers were not simply unchanged.
  AccelReadXyz(&x, &y, &z);
  EXPECT_EQ(x, 16500);
}

TEST_F(AccelReadings, HighPassOutputsOnlyOnKxtf9) {
  OpenOn(FakeI2cChip::Kxtf9());
  chip.regs[0x01] = 0x40;
  int32_t x, y, z;
  // Register 0x01 set to 0x40 is 64 counts, which is 1000 mg on the high-pass x output.
  EXPECT_EQ(AccelReadHpfMilliG(&x, &y, &z), 0);
  EXPECT_EQ(x, 1000);
  EXPECT_EQ(AccelReadHpfCounts(&x, &y, &z), 0);
  EXPECT_EQ(x, 64);
  AccelResetForTest();
  OpenOn(FakeI2cChip::Kxte9());
  // On the KXTE9 the high-pass reader returns 1 without touching the bus.
  EXPECT_EQ(AccelReadHpfCounts(&x, &y, &z), 1);
  EXPECT_TRUE(chip.log.empty());
}

TEST_F(AccelReadings, DeviceFileOpensAndClosesBesideTheBus) {
  ASSERT_TRUE(EnsureConsoleFolder("/dev"));
  // An empty regular file stands for the device, and AccelOpen must open it without logging the
  // adapter error.
  ASSERT_TRUE(WriteFileText(ConsolePath("/dev/accel"), ""));
  chip.Install();
  AccelOpen();
  EXPECT_EQ(Lines().find("-E- Error opening accel adapter"), std::string::npos);
  EXPECT_EQ(AccelOpenDevice(), 0);  // a second descriptor, which AccelClose closes
  EXPECT_EQ(AccelClose(), 0);
  EXPECT_EQ(AccelClose(), 0);  // nothing left to close
}

}  // namespace
