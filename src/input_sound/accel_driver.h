// The accelerometer as the input layer sees it: open, read the three axes, close; plus
// the SIGIO service of the chip's interrupt, which reports tap, tilt and activity
// events on the console. Results: 0 success, non-zero failure.
#pragma once
#include <cstdint>

// Opens "/dev/accel", sets up the chip and, once the bus is open, services its
// interrupts on SIGIO. Answers the chip start-up's result.
uint32_t AccelOpen();
// The last good reading in units of 33 per milli-g (1 g = 33000); 0 before any.
void AccelReadXyz(int32_t* x, int32_t* y, int32_t* z);
// Stops the chip and closes "/dev/accel"; the bus stays open.
int32_t AccelClose();
int32_t AccelOpenDevice();
void AccelInstallSigio();
void AccelSignalHandler(int signal);
int32_t AccelServiceInterrupt();

int32_t AccelReadMilliG(int32_t* x, int32_t* y, int32_t* z);
int32_t AccelReadCounts(int32_t* x, int32_t* y, int32_t* z);
int32_t AccelReadHpfCounts(int32_t* x, int32_t* y, int32_t* z);  // KXTF9
int32_t AccelReadHpfMilliG(int32_t* x, int32_t* y, int32_t* z);  // KXTF9

// Test seam: forgets the driver's state (last reading, descriptors, chip) and closes the
// bus, as at program start.
void AccelResetForTest();
