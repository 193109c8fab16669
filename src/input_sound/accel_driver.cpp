/*
 * Reads the chip's axes as counts or milli-g, keeps the last good reading for the input layer, and
 * services the chip's interrupt from the SIGIO handler, printing tap, tilt and activity events.
 * AccelOpen opens /dev/accel, runs the chip start-up through AccelInitDevice and installs the
 * handler only once the bus is open; AccelClose stops the chip and closes the device. The readers
 * and the handler share g_AccelChip, whose chip type picks the KXTF9 or KXTE9 register layout.
 */
#include "input_sound/accel_driver.h"

#include <errno.h>

#include "input_sound/accel_chip.h"
#include "input_sound/accel_console.h"
#include "platform/accel_device.h"

static int32_t g_x, g_y, g_z;       // the last good reading, milli-g
static int g_deviceFd = -1;          // "/dev/accel"; -1 when not open
static bool g_sigioInstalled = false;

// ---- readings

// Raw counts of the chip's outputs starting at first (KXTF9) or XOUT (KXTE9), plus the
// counts per g (0 when unknown).
static int32_t ReadOutputs(uint8_t tf9First, bool wantScale, int32_t out[3], int32_t* countsPerG) {
  *countsPerG = 0;
  if (g_AccelChip.chipType != kChipKxtf9) {
    uint8_t raw[3];
    if (AccelReadRegs(kRegXout, raw, 3)) return 1;
    // Each KXTE9 output keeps its upper six bits, 0..63, at 16 counts per g.
    for (int i = 0; i < 3; i++) out[i] = raw[i] >> 2;
    *countsPerG = 16;
    return 0;
  }
  uint8_t ctrl1;
  if (AccelReadReg(kRegCtrl1, &ctrl1)) return 1;
  // Bit 6 of CTRL_REG1 selects 12-bit outputs; otherwise only each high byte is used, as a signed
  // 8-bit value.
  bool twelveBit = (ctrl1 & 0x40) != 0;
  int32_t range = 0;
  if (wantScale) {
    if (AccelReadReg(kRegCtrl1, &ctrl1)) return 1;
    int code = (ctrl1 >> 3) & 3;
    if (code == 3) return 1;  // no scale for this code: not a reading
    // Bits 3-4 of CTRL_REG1 give the span in g: codes 0, 1 and 2 give 4, 8 and 16. With code 1 in
    // 12-bit mode, 4096 / 8 = 512 counts per g.
    range = 4 << code;
  }
  uint8_t raw[6];
  if (AccelReadRegs(tf9First, raw, 6)) return 1;
  for (int i = 0; i < 3; i++) {
    uint8_t lo = raw[2 * i], hi = raw[2 * i + 1];
    if (twelveBit) {
      // The 12-bit count is the high byte and the top nibble of the low byte, sign-extended: hi
      // 0xFF with lo 0xF0 gives 4095, which becomes -1.
      int32_t count = hi * 16 + (lo >> 4);
      out[i] = count >= 2048 ? count - 4096 : count;
    } else {
      out[i] = int8_t(hi);
    }
  }
  if (wantScale) *countsPerG = (twelveBit ? 4096 : 256) / range;
  return 0;
}

static int32_t ReadMilliG(uint8_t tf9First, int32_t* x, int32_t* y, int32_t* z) {
  int32_t c[3], perG;
  if (ReadOutputs(tf9First, true, c, &perG)) return 1;
  // KXTE9 counts are centred on 32: c = 48 gives (48000 - 32000) / 16 = 1000 milli-g, and c = 32
  // gives 0.
  if (g_AccelChip.chipType != kChipKxtf9)
    for (int i = 0; i < 3; i++) c[i] = (1000 * c[i] - 32000) / perG;
  else
    for (int i = 0; i < 3; i++) c[i] = 1000 * c[i] / perG;
  *x = c[0];
  *y = c[1];
  *z = c[2];
  return 0;
}

static int32_t ReadCounts(uint8_t tf9First, int32_t* x, int32_t* y, int32_t* z) {
  int32_t c[3], perG;
  if (ReadOutputs(tf9First, false, c, &perG)) return 1;
  *x = c[0];
  *y = c[1];
  *z = c[2];
  return 0;
}

int32_t AccelReadMilliG(int32_t* x, int32_t* y, int32_t* z) { return ReadMilliG(kRegXoutL, x, y, z); }
int32_t AccelReadCounts(int32_t* x, int32_t* y, int32_t* z) { return ReadCounts(kRegXoutL, x, y, z); }
int32_t AccelReadHpfCounts(int32_t* x, int32_t* y, int32_t* z) {
  return g_AccelChip.chipType == kChipKxtf9 ? ReadCounts(kRegXoutHpfL, x, y, z) : 1;
}
int32_t AccelReadHpfMilliG(int32_t* x, int32_t* y, int32_t* z) {
  return g_AccelChip.chipType == kChipKxtf9 ? ReadMilliG(kRegXoutHpfL, x, y, z) : 1;
}

void AccelReadXyz(int32_t* x, int32_t* y, int32_t* z) {
  AccelReadMilliG(&g_x, &g_y, &g_z);  // a failed reading keeps the last good one
  *x = 33 * g_x;
  *y = 33 * g_y;
  *z = 33 * g_z;
}

// ---- the interrupt service (runs in signal context: no stdio, no allocation)

// The index of the one direction bit among the chip's six (Z+ Z- Y+ Y- X+ X-), or -1.
static int DirectionIndex(uint8_t bits) {
  // Only a single set bit maps to an index; zero or several bits give -1, and the callers then
  // print nothing.
  for (int i = 0; i < 6; i++)
    if (bits == (1 << i)) return i;
  return -1;
}

static void ReportTap(int kind, uint8_t direction) {
  static const char* const axis[] = {"Z+, (", "Z-, (", "Y+, (", "Y-, (", "X+, (", "X-, ("};
  static const char* const where[] = {"Back", "Front", "Down", "Up", "Left", "Right"};
  int index = DirectionIndex(direction);
  if (index < 0) return;
  // kind is bits 2-3 of INT_SRC_REG2 shifted down; it is printed as a number in the parentheses.
  AccelLine().Add(axis[index]).Int(kind).Add(")  ").Add(where[index]).Add(" \n").Print();
}

static void ReportActivity(uint8_t src1, uint8_t src2) {
  if (g_AccelChip.chipType == kChipKxtf9) {
    AccelPuts("TODO: TF9 motion detection process ");
    return;
  }
  // On the KXTE9, bit 2 of INT_SRC_REG1 reports a change to inactive and bit 1 a change to active;
  // both lines can print for one interrupt.
  if (src1 & 0x04) AccelLine().Add("0x").Hex(src2, 2).Add(", activity state has changed to Inactive \n").Print();
  if (src1 & 0x02) AccelLine().Add("0x").Hex(src2, 2).Add(", activity state has changed to Active \n").Print();
}

static void ReportTilt() {
  uint8_t current, previous;
  if (AccelReadReg(kRegTiltPosCur, &current) || AccelReadReg(kRegTiltPosPre, &previous)) return;
  if (current == previous) {
    AccelLine().Add("Tilt State is prev(0x").Hex(current, 2).Add(") == curr(0x").Hex(previous, 2).Add(") \n").Print();
    return;
  }
  static const char* const facing[] = {"Z+,  Face UP ",       "Z-,  Face DOWN ",
                                       "Y+,  Potrait UP ",     "Y-,  Potrait DOWN ",
                                       "X+,  Landscape LEFT ", "X-,  Landscape RIGHT "};
  int index = DirectionIndex(current);
  if (index >= 0) AccelPuts(facing[index]);
}

int32_t AccelServiceInterrupt() {
  bool tf9 = g_AccelChip.chipType == kChipKxtf9;
  uint8_t bit = AccelInterruptBit();
  // The chip's interrupt-enable bit stays cleared while the sources are read, and is set again at
  // the end whatever the reads returned.
  AccelClearBits(kRegIntCtrl1, bit);
  uint8_t status = 0;
  // A failed status read is handled as no pending event.
  if (AccelReadReg(kRegStatus, &status)) status = 0;
  AccelLine().Add("-W- status_reg (0x").Hex(status, 2).Add(") \n").Print();
  if (!(status & 0x10)) {
    AccelLine().Add("-W- no interrupt event (0x").Hex(status, 2).Add(") \n").Print();
  } else {
    uint8_t src1, src2;
    // A source register that cannot be read skips the reports that depend on it.
    if (tf9) {
      if (AccelReadReg(kRegTf9IntSrc1, &src1) == 0 && AccelReadReg(kRegTf9IntSrc2, &src2) == 0) {
        // On the KXTF9, bits 2-3 of INT_SRC_REG2 mark a tap, bit 0 a tilt and bit 1 motion;
        // INT_SRC_REG1 gives the tap direction.
        if (src2 & 0x0C) ReportTap((src2 & 0x0C) >> 2, src1);
        if (src2 & 0x01) ReportTilt();
        if (src2 & 0x02) ReportActivity(src1, src2);
      }
    } else if (AccelReadReg(kRegTe9IntSrc1, &src1) == 0 && AccelReadReg(kRegTe9IntSrc2, &src2) == 0) {
      if (src1 & 0x06) ReportActivity(src1, src2);
      if (src1 & 0x01) ReportTilt();
    }
  }
  uint8_t release;
  // The value read from INT_REL is discarded; the read happens before the interrupt bit is set
  // again.
  AccelReadReg(kRegIntRel, &release);
  AccelSetBits(kRegIntCtrl1, bit);
  return 0;
}

void AccelSignalHandler(int) {
  int saved = errno;
  // Before the probe opens the bus the signal is ignored, and errno is put back so the interrupted
  // code sees no change.
  if (g_AccelChip.bus) AccelServiceInterrupt();
  errno = saved;
}

// ---- open and close

int32_t AccelOpenDevice() {
  g_deviceFd = OpenAccelDevice();
  if (g_deviceFd == -1) {
    AccelPuts("-E- Error opening accel adapter");
    return -1;
  }
  return 0;
}

void AccelInstallSigio() {
  if (!g_sigioInstalled) {
    if (!InstallSigioHandler(AccelSignalHandler)) {
      AccelPuts("-W- can't receive SIGIO event");
      CloseAccelDevice(g_deviceFd);
      g_deviceFd = -1;
      return;
    }
    g_sigioInstalled = true;
  }
  // A failed install closes the device and returns before reaching here; the handler is installed
  // once, but SIGIO is enabled on every open.
  if (g_deviceFd != -1) EnableSigio(g_deviceFd);
}

uint32_t AccelOpen() {
  CloseAccelDevice(g_deviceFd);  // a second open starts afresh
  AccelOpenDevice();
  uint32_t result = AccelInitDevice();
  // The handler talks to the chip: it is installed only once the bus is open.
  if (g_AccelChip.bus) AccelInstallSigio();
  return result;
}

int32_t AccelClose() {
  AccelStop();
  // Only the device is closed here; AccelResetForTest closes the bus as well.
  int32_t result = CloseAccelDevice(g_deviceFd);
  g_deviceFd = -1;
  return result;
}

void AccelResetForTest() {
  AccelClose();
  AccelCloseBus();
  g_x = g_y = g_z = 0;
  g_AccelChip.chipType = kChipKxte9;
  g_AccelChip.blockReads = 0;
}
