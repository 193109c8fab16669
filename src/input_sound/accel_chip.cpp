/*
 * Drives an accelerometer over I2C, using one global state: the open bus, the chip type found by
 * probing, and whether block reads are available. All register access goes through AccelReadReg
 * and AccelWriteReg. Each of these answers 0 on success and nonzero on failure, and most setters
 * are read-modify-writes built on them. AccelProbe must run first: it opens the bus, picks block
 * or byte reads, and sets the chip type that decides which register layout and which setters
 * apply. AccelInitDevice and AccelStop wrap their sequences in a SigioBlock.
 */
#include "input_sound/accel_chip.h"

#include <unistd.h>

#include <cstdio>

#include "input_sound/accel_console.h"
#include "platform/accel_device.h"
#include "platform/i2c_bus.h"

AccelChipState g_AccelChip;

static bool IsTf9() { return g_AccelChip.chipType == kChipKxtf9; }

// ---- transfers

int32_t AccelWriteReg(uint8_t reg, uint8_t value) {
  // With no bus the write fails with 1. After a transfer, a negative result is reported as 1 and
  // any other result is passed through.
  if (!g_AccelChip.bus) return 1;
  I2cSmbusData data = {};
  data.byte = value;
  int r = g_AccelChip.bus->Transfer(kI2cWrite, reg, kI2cByteData, &data);
  return r < 0 ? 1 : r;
}

int32_t AccelReadReg(uint8_t reg, uint8_t* value) {
  I2cBus* bus = g_AccelChip.bus;
  if (!bus) return 1;
  I2cSmbusData data = {};
  if (g_AccelChip.blockReads == 1) {
    // A block read asks for one byte. block[0] then holds the count that actually arrived, and the
    // byte itself is in block[1].
    data.block[0] = 1;
    if (bus->Transfer(kI2cRead, reg, kI2cBlockData, &data) != 0 || data.block[0] < 1) return 1;
    *value = data.block[1];
  } else {
    if (bus->Transfer(kI2cRead, reg, kI2cByteData, &data) != 0) return 1;
    *value = data.byte;
  }
  return 0;
}

uint32_t AccelReadRegs(uint8_t first, uint8_t* buffer, int32_t count) {
  if (count < 1) return 0;
  if (g_AccelChip.blockReads == 0) {
    // In byte mode the loop stops at the first failed read; the bytes read before it stay in the
    // buffer.
    for (int32_t i = 0; i < count; i++)
      if (AccelReadReg(uint8_t(first + i), &buffer[i])) return 1;
    return 0;
  }
  if (g_AccelChip.blockReads != 1 || !g_AccelChip.bus) return 1;
  // The & 0xFF step means a count of 256 asks for 0 bytes and answers 1. If count exceeds
  // kI2cBlockMax, at most that many bytes are copied and the call still answers 1.
  int32_t length = count & 0xFF;
  if (length > kI2cBlockMax) length = kI2cBlockMax;
  I2cSmbusData data = {};
  data.block[0] = uint8_t(length);
  I2cTransferSize size = length == kI2cBlockMax ? kI2cBlockBroken : kI2cBlockData;
  if (g_AccelChip.bus->Transfer(kI2cRead, first, size, &data) != 0) return 1;
  // Never copy more than was asked for, and a short block is a failed read.
  int32_t arrived = data.block[0] < length ? data.block[0] : length;
  for (int32_t i = 0; i < arrived; i++) buffer[i] = data.block[1 + i];
  return arrived < count ? 1 : 0;
}

// ---- generic field changes

int32_t AccelUpdateReg(uint8_t reg, uint8_t andMask, uint8_t orMask) {
  uint8_t value;
  if (AccelReadReg(reg, &value)) return 1;
  // Keeps only the bits in andMask, then sets orMask. For example, 0x9A with andMask 0x78 and
  // orMask 0 becomes 0x18.
  return AccelWriteReg(reg, uint8_t((value & andMask) | orMask)) ? 1 : 0;
}
int32_t AccelSetBits(uint8_t reg, uint8_t mask) { return AccelUpdateReg(reg, 0xFF, mask); }
int32_t AccelClearBits(uint8_t reg, uint8_t mask) { return AccelUpdateReg(reg, uint8_t(~mask), 0); }

// ---- fixed-register writers

int32_t AccelSetWufThresh(uint8_t value) { return AccelWriteReg(kRegWufThresh, value) ? 1 : 0; }
int32_t AccelSetWufTimer(uint8_t value) { return AccelWriteReg(kRegWufTimer, value) ? 1 : 0; }
int32_t AccelSetTiltTimer(uint8_t value) { return AccelWriteReg(kRegTiltTimer, value) ? 1 : 0; }
int32_t AccelSetB2sTimer(uint8_t value) {
  // The KXTF9 answers 1 without writing anything.
  if (IsTf9()) return 1;
  return AccelWriteReg(kRegB2sTimer, value) ? 1 : 0;
}

// ---- named accessors

int32_t AccelStandby() { return AccelClearBits(kRegCtrl1, 0x80); }
int32_t AccelOperate() { return AccelSetBits(kRegCtrl1, 0x80); }
// Clears bit 7 and bits 0-2 and keeps bits 3-6, which is the same mask AccelStop and the KXTF9
// set-up use.
int32_t AccelDisableFunctions() { return AccelUpdateReg(kRegCtrl1, 0x78, 0); }
int32_t AccelEnableFunctions() { return AccelSetBits(kRegCtrl1, 0x87); }
int32_t AccelEnableTap() { return IsTf9() ? AccelSetBits(kRegCtrl1, 0x04) : 1; }
int32_t AccelDisableTap() { return IsTf9() ? AccelClearBits(kRegCtrl1, 0x04) : 1; }
int32_t AccelEnableInterrupt() { return AccelSetBits(kRegIntCtrl1, AccelInterruptBit()); }
int32_t AccelDisableInterrupt() { return AccelClearBits(kRegIntCtrl1, AccelInterruptBit()); }

static int32_t ChangeTapDirections(bool set) {
  if (!IsTf9()) return 1;
  int32_t result = 0;
  // Each of bits 0-5 gets its own read-modify-write. A failed read at bit 0 is remembered and the
  // loop goes on, but a failed read at a later bit ends the call with 1.
  for (int bit = 0; bit < 6; bit++) {
    uint8_t mask = uint8_t(1 << bit);
    uint8_t value;
    if (AccelReadReg(kRegIntCtrl3, &value)) {
      if (bit > 0) return 1;
      result = 1;  // the first failure is remembered; the sequence goes on
      continue;
    }
    AccelWriteReg(kRegIntCtrl3, set ? uint8_t(value | mask) : uint8_t(value & ~mask));
  }
  return result;
}
int32_t AccelClearTapDirections() { return ChangeTapDirections(false); }
int32_t AccelSetTapDirections() { return ChangeTapDirections(true); }

// Argument -> field code lookup; -1 when the argument is not in the list.
static int CodeOf(int32_t value, const int32_t* list, int n) {
  // The position of a value in the list is the code written to the field.
  for (int i = 0; i < n; i++)
    if (list[i] == value) return i;
  return -1;
}

// A KXTF9 field setter: the field (mask, shift) of reg gets the argument's code.
static int32_t SetTf9Field(uint8_t reg, uint8_t mask, int shift, int32_t value, const int32_t* list, int n) {
  if (!IsTf9()) return 1;
  uint8_t current;
  if (AccelReadReg(reg, &current)) return 1;
  int code = CodeOf(value, list, n);
  if (code < 0) return 1;
  // AccelSetRange(8) gives code 2, so 2 << 3 = 0x10. With the register at 0xC3, the result is
  // (0xC3 & ~0x18) | 0x10 = 0xD3.
  return AccelWriteReg(reg, uint8_t((current & ~mask) | ((code << shift) & mask))) ? 1 : 0;
}

int32_t AccelSetRange(int32_t g) {
  static const int32_t list[] = {2, 4, 8};
  return SetTf9Field(kRegCtrl1, 0x18, 3, g, list, 3);
}

int32_t AccelSetResolution(int32_t bits) {
  if (!IsTf9()) return 1;
  uint8_t value;
  if (AccelReadReg(kRegCtrl1, &value)) return 1;
  return bits == 8 || bits == 12 ? 0 : 1;
}

int32_t AccelSetDataRate(int32_t hz) {
  static const int32_t list[] = {6, 12, 25, 50, 100, 200, 400};
  return SetTf9Field(kRegDataCtrl, 0x07, 0, hz, list, 7);
}

int32_t AccelSetDataCtrlHigh(int32_t hz) {
  static const int32_t list[] = {50, 100, 200, 400};
  return SetTf9Field(kRegDataCtrl, 0x30, 4, hz, list, 4);
}

int32_t AccelSetTiltRate(int32_t hz) {
  static const int32_t list[] = {1, 6, 12, 50};
  return SetTf9Field(kRegCtrl3, 0x60, 5, hz, list, 4);
}

int32_t AccelSetTapRate(int32_t hz) {
  static const int32_t list[] = {50, 100, 200, 400};
  return SetTf9Field(kRegCtrl3, 0x0C, 2, hz, list, 4);
}

int32_t AccelSetOutputRate(int32_t hz) {
  if (IsTf9()) {
    static const int32_t list[] = {25, 50, 100, 200};
    return SetTf9Field(kRegCtrl3, 0x03, 0, hz, list, 4);
  }
  static const int32_t list[] = {1, 3, 10, 40};
  static const uint8_t pattern[] = {0x0, 0x5, 0xA, 0xF};
  uint8_t ctrl1, ctrl3;
  if (AccelReadReg(kRegCtrl1, &ctrl1) || AccelReadReg(kRegCtrl3, &ctrl3)) return 1;
  int code = CodeOf(hz, list, 4);
  if (code < 0) return 1;
  // On the other chip a single code fills two fields. For hz 10 the code is 2, giving 0x10 in
  // CTRL1 bits 3-4 and 0xA in the low nibble of CTRL3. Both writes are attempted even if the first
  // one fails.
  int32_t failed = AccelWriteReg(kRegCtrl1, uint8_t((ctrl1 & ~0x18) | (code << 3)));
  failed |= AccelWriteReg(kRegCtrl3, uint8_t((ctrl3 & ~0x0F) | pattern[code]));
  return failed ? 1 : 0;
}

// A test of one register: 0 for yes, 1 for no or a failed read.
static int32_t TestReg(uint8_t reg, uint8_t mask, uint8_t want) {
  uint8_t value;
  if (AccelReadReg(reg, &value)) return 1;
  // The masked bits must equal want exactly. A value of 0x0C under mask 0x0C therefore answers no
  // to both tap tests.
  return (value & mask) == want ? 0 : 1;
}

int32_t AccelInterruptPending() { return TestReg(kRegStatus, 0x10, 0x10); }
int32_t AccelIsInactive() { return IsTf9() ? 1 : TestReg(kRegTe9IntSrc1, 0x04, 0x04); }
int32_t AccelIsSingleTap() { return IsTf9() ? TestReg(kRegTf9IntSrc2, 0x0C, 0x04) : 1; }
int32_t AccelIsDoubleTap() { return IsTf9() ? TestReg(kRegTf9IntSrc2, 0x0C, 0x08) : 1; }

int32_t AccelReadTiltPosition(uint8_t* out) { return AccelReadReg(kRegTiltPosCur, out); }
int32_t AccelReadIntSource1(uint8_t* out) { return IsTf9() ? AccelReadReg(kRegTf9IntSrc1, out) : 1; }
int32_t AccelReadIntSource2(uint8_t* out) {
  return AccelReadReg(IsTf9() ? kRegTf9IntSrc2 : kRegTe9IntSrc2, out);
}

int32_t AccelGetTapRate(double* hz) {
  if (!IsTf9()) return 1;
  uint8_t value;
  if (AccelReadReg(kRegCtrl3, &value)) return 1;
  static const double rates[] = {50.0, 100.0, 200.0, 400.0};
  *hz = rates[(value >> 2) & 3];
  return 0;
}

int32_t AccelGetOutputRate(double* hz) {
  uint8_t value;
  if (IsTf9()) {
    // Decoded the way AccelSetOutputRate encodes it.
    if (AccelReadReg(kRegCtrl3, &value)) return 1;
    static const double rates[] = {25.0, 50.0, 100.0, 200.0};
    *hz = rates[value & 3];
    return 0;
  }
  // On the other chip the rate is read from bits 2-3 of the status register.
  if (AccelReadReg(kRegStatus, &value)) return 1;
  static const double rates[] = {1.0, 3.0, 10.0, 40.0};
  *hz = rates[(value >> 2) & 3];
  return 0;
}

// ---- chip set-up

static int32_t SetUpKxte9() {
  AccelWriteReg(kRegTe9Special, 0xCA);
  static const uint8_t writes[][2] = {
      {kRegCtrl1, 0x18},    {kRegCtrl3, 0x0F},    {kRegTiltTimer, 20},
      {kRegWufTimer, 4},    {kRegB2sTimer, 3},    {kRegWufThresh, 16},
  };
  int32_t result = 0;
  for (const auto& w : writes) {
    // The first failed write stops the table, but the closing write of the special register still
    // runs.
    if (AccelWriteReg(w[0], w[1]) != 0) {
      result = 1;
      break;
    }
  }
  AccelWriteReg(kRegTe9Special, 0x00);
  return result;
}

static int32_t SetUpKxtf9() {
  // Each step's failure is ORed in, so every step runs and any single failure makes the answer 1.
  int32_t failed = 0;
  uint8_t value;
  failed |= AccelUpdateReg(kRegCtrl1, 0xE7, 0);          // range +-2 g
  failed |= AccelReadReg(kRegCtrl1, &value);
  failed |= AccelSetBits(kRegCtrl3, 0x0C);               // tap rate code 3
  failed |= AccelUpdateReg(kRegCtrl3, 0xDF, 0x40);       // tilt rate code 2
  failed |= AccelSetOutputRate(50);
  failed |= AccelSetBits(kRegIntCtrl1, 0x10);
  failed |= AccelClearBits(kRegIntCtrl1, 0x08);
  failed |= AccelUpdateReg(kRegCtrl1, 0x78, 0);          // stand-by
  return failed ? 1 : 0;
}

static void PrintDeviceId(int line, unsigned id) {
  AccelLine().Add("[").Int(line).Add("] found Device ID to(0x").Hex(id, 1).Add(") \n").Print();
}

void AccelCloseBus() {
  // The block object lives for the whole function, covering both the delete and the reset to null.
  SigioBlock block;
  delete g_AccelChip.bus;
  g_AccelChip.bus = nullptr;
}

uint32_t AccelProbe() {
  AccelCloseBus();  // a second probe opens the bus afresh
  g_AccelChip.bus = OpenI2cBus("/dev/i2c-0");
  if (!g_AccelChip.bus) {
    AccelPuts("Error opening adapter");
    return 1;
  }
  if (g_AccelChip.bus->SetSlaveAddress(kAccelSlaveAddress) < 0) {
    AccelPuts("Failed to set slave address");
    fflush(stdout);
    _exit(1);  // at once: the runtime's own shut-down does not run
  }
  AccelPuts("set slave address success...");
  unsigned long funcs = 0;
  // A failed check only prints a message. funcs then stays 0, so byte reads are chosen.
  if (g_AccelChip.bus->Functionality(&funcs) < 0) AccelPuts("I2C adapter failed functionality check");
  AccelPuts("check functionality... ok");
  if (funcs & kI2cFuncReadI2cBlock) {
    AccelPuts("I2C Block read function success... using block reads");
    g_AccelChip.blockReads = 1;
  } else {
    AccelPuts("I2C block read function not available; using byte reads");
    g_AccelChip.blockReads = 0;
  }
  fflush(stdout);
  usleep(50000);
  uint8_t id = 0;
  if (AccelReadReg(kRegWhoAmI, &id)) {
    AccelPuts("-E- can't reading the WHO_AM_I register");
    return 1;
  }
  // An ID of 0 selects the first chip type, 1 or 0x4E selects the second, and any other ID answers
  // 1 and leaves the chip type unchanged.
  if (id == 0) {
    PrintDeviceId(269, 0);
    AccelPuts("Initializing device: KXTE9");
    g_AccelChip.chipType = kChipKxte9;
    return SetUpKxte9();
  }
  if (id == 1 || id == 0x4E) {
    PrintDeviceId(252, id);
    AccelPuts("Initializing device: KXTF9");
    // The chip type must be set before SetUpKxtf9, because its AccelSetOutputRate call picks its
    // path with IsTf9.
    g_AccelChip.chipType = kChipKxtf9;
    return SetUpKxtf9();
  }
  PrintDeviceId(307, id);
  return 1;
}

uint32_t AccelInitDevice() {
  SigioBlock block;  // the set-up's read-modify-writes race with the interrupt service
  // The probe's result is not checked. On the other chip type, the KXTF9-only setters below each
  // answer 1 and do nothing.
  AccelProbe();
  if (!IsTf9()) AccelLine().Add("Wrong device type, val: ").Int(g_AccelChip.chipType).Add("\n").Print();
  AccelSetRange(2);
  AccelSetResolution(12);
  // The two chip types use different interrupt-control bits, so the mask is chosen by IsTf9.
  AccelSetBits(kRegIntCtrl1, IsTf9() ? 0x10 : 0x08);
  AccelClearBits(kRegIntCtrl1, IsTf9() ? 0x08 : 0x04);
  AccelSetTapRate(400);
  if (IsTf9()) {
    for (int bit = 0; bit < 4; bit++) AccelClearBits(kRegIntCtrl3, uint8_t(1 << bit));
    AccelSetBits(kRegIntCtrl3, 0x10);
    AccelSetBits(kRegIntCtrl3, 0x20);
  }
  AccelEnableTap();
  AccelSetTiltRate(12);
  AccelSetTiltTimer(5);
  AccelClearBits(kRegCtrl2, 0x01);
  AccelClearBits(kRegCtrl2, 0x02);
  for (int bit = 2; bit < 6; bit++) AccelSetBits(kRegCtrl2, uint8_t(1 << bit));
  AccelSetBits(kRegCtrl1, 0x01);
  AccelEnableInterrupt();
  // Only the result of this last step is returned; failures earlier in the sequence are not
  // reported.
  return AccelOperate();
}

uint32_t AccelStop() {
  SigioBlock block;
  uint32_t result = 0;
  if (AccelClearBits(kRegCtrl1, 0x80)) result = 1;
  // The result of clearing the interrupt bit does not affect the answer.
  AccelClearBits(kRegIntCtrl1, AccelInterruptBit());
  if (AccelUpdateReg(kRegCtrl1, 0x78, 0)) result = 1;
  // A failure of this final clear returns 1 at once; otherwise the failures gathered earlier
  // decide the answer.
  if (AccelClearBits(kRegCtrl1, 0x80)) return 1;
  return result;
}

int32_t AccelDeviceType() { return g_AccelChip.chipType; }
