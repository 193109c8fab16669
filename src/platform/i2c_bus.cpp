/*
 * Chooses the bus behind OpenI2cBus: a test opener when one is set, else the console's i2c-dev
 * adapter, or none on a desktop.
 */
#include "platform/i2c_bus.h"

#include "platform/console.h"

#ifdef OST_CONSOLE_BUILD
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace {

// The adapter behind an i2c-dev character device; every call is one ioctl.
class DevI2cBus : public I2cBus {
 public:
  explicit DevI2cBus(int fd) : fd_(fd) {}
  // The bus owns its descriptor: deleting it closes the device.
  ~DevI2cBus() override { close(fd_); }
  int SetSlaveAddress(int address) override { return ioctl(fd_, I2C_SLAVE, address); }
  int Functionality(unsigned long* funcs) override { return ioctl(fd_, I2C_FUNCS, funcs); }
  int Transfer(I2cDirection dir, uint8_t command, I2cTransferSize size, I2cSmbusData* data) override {
    union i2c_smbus_data kernelData;
    static_assert(sizeof kernelData == sizeof *data, "i2c-dev data layout");
    // The caller's data goes in and the kernel's comes back by whole-union copies, so a read fills
    // the caller's union; the static_assert ties the two layouts together.
    memcpy(&kernelData, data, sizeof kernelData);
    struct i2c_smbus_ioctl_data args;
    args.read_write = dir;
    args.command = command;
    args.size = size;
    args.data = &kernelData;
    int r = ioctl(fd_, I2C_SMBUS, &args);
    memcpy(data, &kernelData, sizeof kernelData);
    return r;
  }

 private:
  int fd_;
};

}  // namespace

static I2cBus* OpenPlatformBus(const char* consolePath) {
  int fd = open(ConsolePath(consolePath).c_str(), O_RDWR | O_CLOEXEC);
  if (fd == -1) return nullptr;
  return new DevI2cBus(fd);
}
#else
// A desktop has no accelerometer bus.
static I2cBus* OpenPlatformBus(const char*) { return nullptr; }
#endif

static I2cBusOpener g_opener = nullptr;

void SetI2cBusOpener(I2cBusOpener opener) { g_opener = opener; }

I2cBus* OpenI2cBus(const char* consolePath) {
  // An installed opener wins in every build, including the console one.
  return g_opener ? g_opener(consolePath) : OpenPlatformBus(consolePath);
}
