// An I2C bus as the Linux i2c-dev interface offers it: a slave address, the adapter's
// functionality word and SMBus transfers. The console build talks to the real adapter;
// a desktop build has none unless a test installs an opener with its own bus.
#pragma once
#include <cstdint>

// The SMBus data of one transfer, laid out as i2c-dev expects it. For block transfers
// block[0] is the length and block[1..] the bytes.
union I2cSmbusData {
  uint8_t byte;
  uint16_t word;
  uint8_t block[34];
};

enum I2cDirection : uint8_t { kI2cWrite = 0, kI2cRead = 1 };
enum I2cTransferSize : uint32_t {
  kI2cByteData = 2,
  kI2cBlockBroken = 6,  // I2C block read of 32 bytes
  kI2cBlockData = 8,
};
const unsigned long kI2cFuncReadI2cBlock = 0x04000000UL;
const int kI2cBlockMax = 32;

class I2cBus {
 public:
  virtual ~I2cBus() {}
  // Each answers the request's result: negative on failure.
  virtual int SetSlaveAddress(int address) = 0;
  virtual int Functionality(unsigned long* funcs) = 0;
  virtual int Transfer(I2cDirection dir, uint8_t command, I2cTransferSize size, I2cSmbusData* data) = 0;
};

// Opens the bus at a console path ("/dev/i2c-0"); null when it cannot be opened.
I2cBus* OpenI2cBus(const char* consolePath);

// Test seam: an opener used in place of the platform's (null restores it).
typedef I2cBus* (*I2cBusOpener)(const char* consolePath);
void SetI2cBusOpener(I2cBusOpener opener);
