// A fake accelerometer on a fake I2C bus: a register file with the chip's power-on
// values, injected failures and a log of transfers. Install() makes the driver's next
// bus open reach it.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/i2c_bus.h"

struct FakeTransfer {
  I2cDirection dir;
  uint8_t command;
  I2cTransferSize size;
  uint8_t length;  // block length asked for (block transfers)
  uint8_t value;   // byte written (writes)
};

struct FakeI2cChip {
  uint8_t regs[256] = {};
  std::vector<FakeTransfer> log;
  bool refuseSlave = false;
  bool refuseFuncs = false;
  unsigned long funcs = kI2cFuncReadI2cBlock;
  bool failAll = false;
  std::set<uint8_t> failReads;   // registers whose reads fail
  std::set<uint8_t> failWrites;  // registers whose writes fail
  int shortBlockBy = 0;          // block reads deliver this many bytes fewer

  static FakeI2cChip Kxtf9();
  static FakeI2cChip Kxte9();

  // The driver's next probe opens this chip; Uninstall makes the bus absent again.
  void Install();
  static void Uninstall();

  size_t Writes() const;
  int Transfer(I2cDirection dir, uint8_t command, I2cTransferSize size, I2cSmbusData* data);
};

// Collects the accelerometer driver's console lines for a test's lifetime.
struct AccelConsoleCapture {
  AccelConsoleCapture();
  ~AccelConsoleCapture();
  static std::string& Text();
};
