// The accelerometer's chip layer: register transfers over the console's first I2C bus,
// detection of the KXTF9 / KXTE9 by WHO_AM_I, their set-up and stop sequences, and the
// register accessors. Accessors answer 0 for success (or "yes"), 1 for failure (or "no").
#pragma once
#include <cstdint>

class I2cBus;

enum AccelChip : int32_t { kChipKxte9 = 0, kChipKxtf9 = 1 };
const int kAccelSlaveAddress = 0x0F;

// Registers. Names shared by both chips sit at the same address unless marked.
enum AccelRegister : uint8_t {
  kRegXoutHpfL = 0x00,  // KXTF9
  kRegXoutL = 0x06,     // KXTF9
  kRegWhoAmI = 0x0F,
  kRegTiltPosCur = 0x10,
  kRegTiltPosPre = 0x11,
  kRegXout = 0x12,             // KXTE9
  kRegTf9IntSrc1 = 0x15,       // KXTF9 INT_SRC_REG1
  kRegTf9IntSrc2 = 0x16,       // KXTF9 INT_SRC_REG2
  kRegTe9IntSrc1 = 0x16,       // KXTE9 INT_SRC_REG1
  kRegTe9IntSrc2 = 0x17,       // KXTE9 INT_SRC_REG2
  kRegStatus = 0x18,
  kRegIntRel = 0x1A,
  kRegCtrl1 = 0x1B,
  kRegCtrl2 = 0x1C,
  kRegCtrl3 = 0x1D,
  kRegIntCtrl1 = 0x1E,
  kRegIntCtrl2 = 0x1F,
  kRegIntCtrl3 = 0x20,  // KXTF9
  kRegDataCtrl = 0x21,  // KXTF9
  kRegTiltTimer = 0x28,
  kRegWufTimer = 0x29,
  kRegB2sTimer = 0x2A,  // KXTE9
  kRegTe9Special = 0x3E,
  kRegWufThresh = 0x5A,
};

// Driver state shared with the device interface (all cleared at program start).
struct AccelChipState {
  I2cBus* bus = nullptr;     // open from the probe on
  int32_t chipType = kChipKxte9;
  int32_t blockReads = 0;    // 1 when the adapter offers I2C block reads
};
extern AccelChipState g_AccelChip;

// ---- transfers
int32_t AccelWriteReg(uint8_t reg, uint8_t value);
int32_t AccelReadReg(uint8_t reg, uint8_t* value);  // one single-byte read
// Reads count registers from first on; block reads ask at most 32 bytes at once.
uint32_t AccelReadRegs(uint8_t first, uint8_t* buffer, int32_t count);

// ---- chip operations
uint32_t AccelProbe();       // may end the process when the slave address is refused
uint32_t AccelInitDevice();  // probe, chip set-up and start-up sequence
uint32_t AccelStop();
int32_t AccelDeviceType();
// Closes the bus (the program end; a later probe opens it again).
void AccelCloseBus();

// ---- generic field changes: read-modify-write of one register
int32_t AccelUpdateReg(uint8_t reg, uint8_t andMask, uint8_t orMask);
int32_t AccelSetBits(uint8_t reg, uint8_t mask);
int32_t AccelClearBits(uint8_t reg, uint8_t mask);

// ---- fixed-register writers
int32_t AccelSetWufThresh(uint8_t value);
int32_t AccelSetWufTimer(uint8_t value);
int32_t AccelSetTiltTimer(uint8_t value);
int32_t AccelSetB2sTimer(uint8_t value);  // KXTE9

// ---- named accessors
int32_t AccelStandby();
int32_t AccelOperate();
int32_t AccelDisableFunctions();
int32_t AccelEnableFunctions();
int32_t AccelEnableTap();   // KXTF9
int32_t AccelDisableTap();  // KXTF9
int32_t AccelEnableInterrupt();
int32_t AccelDisableInterrupt();
int32_t AccelClearTapDirections();  // KXTF9
int32_t AccelSetTapDirections();    // KXTF9
int32_t AccelSetRange(int32_t g);             // KXTF9: 2, 4, 8
int32_t AccelSetResolution(int32_t bits);     // KXTF9: 8 or 12; changes nothing
int32_t AccelSetDataRate(int32_t hz);         // KXTF9
int32_t AccelSetDataCtrlHigh(int32_t hz);     // KXTF9
int32_t AccelSetTiltRate(int32_t hz);         // KXTF9
int32_t AccelSetTapRate(int32_t hz);          // KXTF9
int32_t AccelSetOutputRate(int32_t hz);
int32_t AccelInterruptPending();
int32_t AccelIsInactive();   // KXTE9
int32_t AccelIsSingleTap();  // KXTF9
int32_t AccelIsDoubleTap();  // KXTF9
int32_t AccelReadTiltPosition(uint8_t* out);
int32_t AccelReadIntSource1(uint8_t* out);  // KXTF9
int32_t AccelReadIntSource2(uint8_t* out);
int32_t AccelGetTapRate(double* hz);     // KXTF9
int32_t AccelGetOutputRate(double* hz);

// The interrupt-enable bit of INT_CTRL_REG1 for the current chip.
inline uint8_t AccelInterruptBit() { return g_AccelChip.chipType == kChipKxtf9 ? 0x20 : 0x10; }
