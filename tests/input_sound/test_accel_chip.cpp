/*
 * Drives the accelerometer driver against FakeI2cChip register files and checks register values,
 * transfer counts from the chip's log, and the console lines. Tests either install a chip and call
 * AccelOpen themselves to observe start-up, or use OpenOn so only transfers after start-up are
 * logged. The fixture resets the driver before and after each test. The test that changes
 * g_AccelChip.blockReads sets it back to 1 itself.
 */
#include "accel_fixture.h"
#include "input_sound/accel_chip.h"
#include "input_sound/accel_console.h"

namespace {

struct RegValue {
  uint8_t reg, value;
};

// Only the listed registers are compared; the hex register number in the message shows which one
// differed.
void ExpectRegs(const FakeI2cChip& chip, std::initializer_list<RegValue> want) {
  for (const RegValue& r : want)
    EXPECT_EQ(chip.regs[r.reg], r.value) << "register 0x" << std::hex << int(r.reg);
}

using AccelChipTest = AccelFixture;

TEST_F(AccelChipTest, Kxtf9StartUpEndsWithItsRegistersAndSixtyTransfers) {
  chip.Install();
  EXPECT_EQ(AccelOpen(), 0u);
  EXPECT_EQ(AccelDeviceType(), kChipKxtf9);
  ExpectRegs(chip, {{0x1B, 0x85}, {0x1C, 0x3C}, {0x1D, 0x4D}, {0x1E, 0xB0}, {0x20, 0x30}, {0x28, 0x05}});
  // The exact count pins down the whole start-up sequence, so any added or dropped transfer fails
  // here.
  EXPECT_EQ(chip.log.size(), 60u);
  // WHO_AM_I is the first transfer; the probe's set-up makes 15 more.
  EXPECT_EQ(chip.log[0].command, 0x0F);
  EXPECT_EQ(Lines(),
            "-E- Error opening accel adapter\n"  // no "/dev/accel" below the test's root
            "set slave address success...\n"
            "check functionality... ok\n"
            "I2C Block read function success... using block reads\n"
            "[252] found Device ID to(0x4e) \n"
            "Initializing device: KXTF9\n");
}

TEST_F(AccelChipTest, Kxte9StartUpWritesItsListAndWarnsOfTheType) {
  chip = FakeI2cChip::Kxte9();
  // With no block-read bit in funcs, the driver falls back to byte reads.
  chip.funcs = 0;  // byte reads
  chip.Install();
  EXPECT_EQ(AccelOpen(), 0u);
  EXPECT_EQ(AccelDeviceType(), kChipKxte9);
  // The count checked below totals 1 + 8 + 4 + 1 + 12 + 2 + 2 + 2 = 32 transfers.
  ExpectRegs(chip, {{0x1B, 0x99}, {0x1C, 0x3C}, {0x1D, 0x0F}, {0x1E, 0x18}, {0x28, 5}, {0x29, 4},
                    {0x2A, 3}, {0x5A, 0x10}, {0x3E, 0x00}});
  // Set-up: 8 writes; start-up: INT_CTRL_REG1 twice, tilt timer, six CTRL_REG2 bits,
  // CTRL_REG1 bit 0, interrupt enable, operate.
  EXPECT_EQ(chip.log.size(), 1u + 8u + 2 * 2 + 1 + 6 * 2 + 2 + 2 + 2);
  EXPECT_NE(Lines().find("I2C block read function not available; using byte reads\n"), std::string::npos);
  EXPECT_NE(Lines().find("[269] found Device ID to(0x0) \nInitializing device: KXTE9\nWrong device type, val: 0\n"),
            std::string::npos);
}

TEST_F(AccelChipTest, Kxte9SetUpStopsAtAFailedWriteButAlwaysClearsRegister3E) {
  chip = FakeI2cChip::Kxte9();
  chip.failWrites = {0x1D};
  chip.Install();
  AccelOpen();
  // Register 0x28 still ends at 5, so start-up writes it even when set-up stopped early.
  EXPECT_EQ(chip.regs[0x28], 5);  // written by the start-up, not the set-up's 20
  EXPECT_EQ(chip.regs[0x29], 0);  // skipped after the failed CTRL_REG3 write
  EXPECT_EQ(chip.regs[0x3E], 0);
}

TEST_F(AccelChipTest, WhoAmIDecidesTheChip) {
  struct Case {
    uint8_t id;
    int type;
    const char* line;
  } cases[] = {
      {0x01, kChipKxtf9, "[252] found Device ID to(0x1) \n"},
      {0x4E, kChipKxtf9, "[252] found Device ID to(0x4e) \n"},
      {0x33, kChipKxte9, "[307] found Device ID to(0x33) \n"},
  };
  // Each case resets the driver and the console, so the type and the line come only from this
  // chip's open.
  for (const Case& c : cases) {
    AccelResetForTest();
    console.Text().clear();
    chip = FakeI2cChip::Kxtf9();
    // Only 0x0F differs from the defaults, so the ID alone decides the type.
    chip.regs[0x0F] = c.id;
    chip.Install();
    AccelOpen();
    EXPECT_EQ(AccelDeviceType(), c.type) << int(c.id);
    EXPECT_NE(Lines().find(c.line), std::string::npos) << Lines();
  }
  // An unknown chip is still started as a KXTE9 (the type stays 0).
  EXPECT_NE(Lines().find("Wrong device type, val: 0\n"), std::string::npos);
}

TEST_F(AccelChipTest, UnreadableWhoAmIAndRefusedFunctionalityCheck) {
  chip.failReads = {0x0F};
  chip.refuseFuncs = true;
  chip.Install();
  AccelOpen();
  EXPECT_NE(Lines().find("I2C adapter failed functionality check\ncheck functionality... ok\n"
                         "I2C block read function not available; using byte reads\n"
                         "-E- can't reading the WHO_AM_I register\n"),
            std::string::npos);
  // An unreadable ID gives the same type as an unknown ID.
  EXPECT_EQ(AccelDeviceType(), kChipKxte9);
}

TEST_F(AccelChipTest, NoBusReportsAndReadingsStayZero) {
  // With no chip installed, OpenFake returns null for the bus open.
  FakeI2cChip::Uninstall();
  AccelOpen();
  EXPECT_NE(Lines().find("Error opening adapter\n"), std::string::npos);
  int32_t x = 1, y = 1, z = 1;
  // Readings preset to 1 show that with no bus they are overwritten with zero.
  AccelReadXyz(&x, &y, &z);
  EXPECT_EQ(x | y | z, 0);
  EXPECT_EQ(AccelStandby(), 1);
  EXPECT_EQ(AccelStop(), 1u);
}

TEST_F(AccelChipTest, RefusedSlaveAddressEndsTheProcessWithStatusOne) {
  // This path ends the process, so it runs in a child; removing the sink sends the message to the
  // child's captured output.
  ChildResult r = RunInChild([&] {
    SetAccelConsoleSink(nullptr);
    chip.refuseSlave = true;
    chip.Install();
    AccelOpen();
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Failed to set slave address\n"), std::string::npos);
}

TEST_F(AccelChipTest, ReadRegsWithBlockAndByteReads) {
  OpenOn(FakeI2cChip::Kxtf9());
  uint8_t buffer[64] = {};
  // Block reads ask at most 32 bytes, 32 with the "broken" block size.
  EXPECT_EQ(AccelReadRegs(0x00, buffer, 40), 1u);  // fewer than asked arrived
  ASSERT_EQ(chip.log.size(), 1u);
  // 40 exceeds the 32-byte block maximum, so 32 are asked with kI2cBlockBroken and the call
  // returns 1 since 32 < 40.
  EXPECT_EQ(chip.log[0].size, kI2cBlockBroken);
  EXPECT_EQ(chip.log[0].length, 32);
  EXPECT_EQ(buffer[0x0F], 0x4E);
  EXPECT_EQ(buffer[32], 0);  // nothing past what was read
  chip.log.clear();
  EXPECT_EQ(AccelReadRegs(0x06, buffer, 6), 0u);
  // Six bytes fit in one block, so the plain block size is used and the full count gives 0.
  EXPECT_EQ(chip.log[0].size, kI2cBlockData);
  EXPECT_EQ(chip.log[0].length, 6);
  // A short block is a failure.
  chip.shortBlockBy = 1;
  EXPECT_EQ(AccelReadRegs(0x06, buffer, 6), 1u);
  chip.shortBlockBy = 0;

  g_AccelChip.blockReads = 0;
  chip.log.clear();
  EXPECT_EQ(AccelReadRegs(0x00, buffer, 40), 0u);
  // Byte reads make one transfer per register: 40 registers, 40 log entries.
  EXPECT_EQ(chip.log.size(), 40u);
  chip.regs[0xFF] = 0xAB;
  chip.regs[0x00] = 0xCD;
  // Starting at 0xFF, the second byte comes from register 0x00.
  EXPECT_EQ(AccelReadRegs(0xFF, buffer, 2), 0u);
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(buffer[1], 0xCD);
  // A zero length reads nothing and succeeds.
  EXPECT_EQ(AccelReadRegs(0x00, buffer, 0), 0u);
  g_AccelChip.blockReads = 2;
  // A blockReads value of 2 makes the read fail with 1; block reads are restored afterwards.
  EXPECT_EQ(AccelReadRegs(0x00, buffer, 1), 1u);
  g_AccelChip.blockReads = 1;
}

TEST_F(AccelChipTest, FieldSettersCheckArgumentsAndChip) {
  OpenOn(FakeI2cChip::Kxtf9());
  uint8_t dataCtrl = chip.regs[0x21];
  // 800 is refused before any write, so register 0x21 is unchanged.
  EXPECT_EQ(AccelSetDataRate(800), 1);
  EXPECT_EQ(chip.regs[0x21], dataCtrl);
  EXPECT_EQ(chip.Writes(), 0u);
  EXPECT_EQ(AccelSetDataRate(400), 0);
  // 400 sets the low three bits of 0x21 to 6; range 8 then sets bits 3 and 4 of 0x1B to 2.
  EXPECT_EQ(chip.regs[0x21] & 7, 6);
  EXPECT_EQ(AccelSetRange(8), 0);
  EXPECT_EQ((chip.regs[0x1B] >> 3) & 3, 2);
  EXPECT_EQ(AccelSetResolution(12), 0);
  EXPECT_EQ(AccelSetResolution(10), 1);
  double hz = 0;
  EXPECT_EQ(AccelSetOutputRate(100), 0);
  EXPECT_EQ(AccelGetOutputRate(&hz), 0);
  EXPECT_EQ(hz, 100.0);
  EXPECT_EQ(AccelGetTapRate(&hz), 0);
  // The tap rate reads 400 without having been set.
  EXPECT_EQ(hz, 400.0);
  EXPECT_EQ(AccelSetB2sTimer(3), 1);  // KXTE9 only
  EXPECT_EQ(AccelIsInactive(), 1);
  // 0x08 in register 0x16 reads as a single tap, not a double; below, 0x10 in 0x18 reads as no
  // pending interrupt.
  chip.regs[0x16] = 0x08;
  EXPECT_EQ(AccelIsDoubleTap(), 0);
  EXPECT_EQ(AccelIsSingleTap(), 1);
  chip.regs[0x18] = 0x10;
  EXPECT_EQ(AccelInterruptPending(), 0);
  // A failed write is reported.
  chip.failWrites = {0x1B};
  // Operate writes 0x1B, so failing that register's writes makes it return 1.
  EXPECT_EQ(AccelOperate(), 1);
}

TEST_F(AccelChipTest, TapDirectionsGoOnAfterAFirstFailedRead) {
  OpenOn(FakeI2cChip::Kxtf9());
  chip.regs[0x20] = 0;
  chip.failReads = {0x20};
  EXPECT_EQ(AccelSetTapDirections(), 1);
  EXPECT_EQ(chip.log.size(), 2u);  // the first failure is remembered, the second ends it
  chip.failReads.clear();
  EXPECT_EQ(AccelSetTapDirections(), 0);
  // Once reads work, register 0x20 goes from 0 to 0x3F.
  EXPECT_EQ(chip.regs[0x20], 0x3F);
}

TEST_F(AccelChipTest, Kxte9OutputRateWritesBothRegisters) {
  OpenOn(FakeI2cChip::Kxte9());
  // Rate 10 sets bits 3 and 4 of 0x1B to 2 and the low nibble of 0x1D to 0x0A; 25 is refused.
  EXPECT_EQ(AccelSetOutputRate(10), 0);
  EXPECT_EQ((chip.regs[0x1B] >> 3) & 3, 2);
  EXPECT_EQ(chip.regs[0x1D] & 0x0F, 0x0A);
  EXPECT_EQ(AccelSetOutputRate(25), 1);
  // 3 in the field at bit 2 of register 0x18 reads back as 40 Hz.
  chip.regs[0x18] = 3 << 2;
  double hz = 0;
  EXPECT_EQ(AccelGetOutputRate(&hz), 0);
  EXPECT_EQ(hz, 40.0);
}

TEST_F(AccelChipTest, StopPutsTheChipInStandByAndCloseTwiceRunsItAgain) {
  OpenOn(FakeI2cChip::Kxtf9());
  EXPECT_EQ(AccelClose(), 0);
  // Close clears bit 7 and the low three bits of 0x1B, and bit 5 of 0x1E.
  EXPECT_EQ(chip.regs[0x1B] & 0x80, 0);
  EXPECT_EQ(chip.regs[0x1B] & 0x07, 0);
  EXPECT_EQ(chip.regs[0x1E] & 0x20, 0);
  size_t first = chip.log.size();
  EXPECT_EQ(first, 8u);
  EXPECT_EQ(AccelClose(), 0);
  // A second close repeats all eight transfers, so the log holds 16.
  EXPECT_EQ(chip.log.size(), 2 * first);
  chip.failReads = {0x1B};
  // A failed read of 0x1B makes AccelStop report 1.
  EXPECT_EQ(AccelStop(), 1u);
}

}  // namespace
