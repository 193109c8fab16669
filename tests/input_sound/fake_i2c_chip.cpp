/*
 * Backs a fake I2C bus with a FakeI2cChip register file. Install points a file-scope pointer at
 * the chip and makes OpenFake the bus opener, so the driver's open of "/dev/i2c-0" gets a FakeBus
 * that forwards every call to that chip. Each transfer is logged before the injected failures are
 * checked, then reads or updates regs. Console capture sends the driver's lines into one static
 * string while a capture object lives.
 */
#include "fake_i2c_chip.h"

#include "input_sound/accel_console.h"

static FakeI2cChip* g_installed = nullptr;

namespace {
class FakeBus : public I2cBus {
 public:
  explicit FakeBus(FakeI2cChip* chip) : chip_(chip) {}
  int SetSlaveAddress(int address) override {
    // Only address 0x0F is accepted; any other address, or refuseSlave, gives -1.
    return chip_->refuseSlave || address != 0x0F ? -1 : 0;
  }
  int Functionality(unsigned long* funcs) override {
    if (chip_->refuseFuncs) return -1;
    *funcs = chip_->funcs;
    return 0;
  }
  int Transfer(I2cDirection dir, uint8_t command, I2cTransferSize size, I2cSmbusData* data) override {
    return chip_->Transfer(dir, command, size, data);
  }

 private:
  FakeI2cChip* chip_;
};

I2cBus* OpenFake(const char* path) {
  // A null return is how the driver sees an absent bus; each successful open makes a new FakeBus
  // on the installed chip.
  if (!g_installed || std::string(path) != "/dev/i2c-0") return nullptr;
  return new FakeBus(g_installed);
}
}  // namespace

FakeI2cChip FakeI2cChip::Kxtf9() {
  FakeI2cChip c;
  static const uint8_t defaults[][2] = {
      {0x0C, 0x55}, {0x0F, 0x4E}, {0x10, 0x01}, {0x11, 0x01}, {0x1C, 0x3F}, {0x1D, 0x4D},
      {0x1E, 0x80}, {0x1F, 0xE0}, {0x20, 0x3F}, {0x21, 0x02}, {0x2B, 0x78}, {0x2C, 0xB6},
      {0x2D, 0x1A}, {0x2E, 0xA2}, {0x2F, 0x24}, {0x30, 0x28}, {0x31, 0xA0}, {0x5A, 0x20},
  };
  for (const auto& d : defaults) c.regs[d[0]] = d[1];
  return c;
}

FakeI2cChip FakeI2cChip::Kxte9() {
  FakeI2cChip c;
  static const uint8_t defaults[][2] = {
      {0x0C, 0x55}, {0x10, 0x01}, {0x11, 0x01}, {0x1C, 0x3F}, {0x1D, 0x06}, {0x1E, 0x08},
      {0x1F, 0xE0}, {0x5A, 0x20}, {0x5B, 0x60}, {0x5C, 0x1C}, {0x5F, 0x08},
  };
  for (const auto& d : defaults) c.regs[d[0]] = d[1];
  return c;
}

void FakeI2cChip::Install() {
  // The chip isn't owned, so it must outlive any bus opened on it; a later Install replaces it.
  g_installed = this;
  SetI2cBusOpener(OpenFake);
}

void FakeI2cChip::Uninstall() {
  g_installed = nullptr;
  // OpenFake stays the opener, so with no chip every open returns null instead of reaching another
  // opener.
  SetI2cBusOpener(OpenFake);  // absent bus, also on a console build
}

size_t FakeI2cChip::Writes() const {
  size_t n = 0;
  for (const auto& t : log) n += t.dir == kI2cWrite;
  return n;
}

int FakeI2cChip::Transfer(I2cDirection dir, uint8_t command, I2cTransferSize size, I2cSmbusData* data) {
  FakeTransfer t = {dir, command, size, 0, 0};
  if (size != kI2cByteData) t.length = data->block[0];
  if (dir == kI2cWrite) t.value = data->byte;
  // Logging comes before the failure checks, so failed transfers still count in log and in Writes.
  log.push_back(t);
  if (failAll) return -1;
  if (dir == kI2cWrite) {
    // Block writes always fail; only byte writes change regs.
    if (failWrites.count(command) || size != kI2cByteData) return -1;
    regs[command] = data->byte;
    return 0;
  }
  if (failReads.count(command)) return -1;
  if (size == kI2cByteData) {
    data->byte = regs[command];
    return 0;
  }
  // For example, block[0] = 40 with shortBlockBy 1 delivers 31 bytes.
  int length = data->block[0] > 32 ? 32 : data->block[0];
  length -= shortBlockBy;
  if (length < 0) length = 0;
  // The uint8_t cast wraps the address, so a read from 0xFF continues at 0x00.
  for (int i = 0; i < length; i++) data->block[1 + i] = regs[uint8_t(command + i)];
  // block[0] returns the count actually delivered, which is how a short read shows.
  data->block[0] = uint8_t(length);
  return 0;
}

static void Collect(const char* text, size_t n) { AccelConsoleCapture::Text().append(text, n); }

std::string& AccelConsoleCapture::Text() {
  // Function-local static, shared by every capture object and kept after they end.
  static std::string text;
  return text;
}

AccelConsoleCapture::AccelConsoleCapture() {
  Text().clear();
  SetAccelConsoleSink(Collect);
}

AccelConsoleCapture::~AccelConsoleCapture() { SetAccelConsoleSink(nullptr); }
