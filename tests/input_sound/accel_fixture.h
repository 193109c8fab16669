// A fresh accelerometer driver on a fake chip, with the console lines captured.
#pragma once
#include <gtest/gtest.h>

#include "fake_i2c_chip.h"
#include "input_sound/accel_driver.h"
#include "test_support.h"

struct AccelFixture : ::testing::Test {
  TempConsoleRoot root;
  AccelConsoleCapture console;
  FakeI2cChip chip = FakeI2cChip::Kxtf9();
  void SetUp() override { AccelResetForTest(); }
  void TearDown() override {
    AccelResetForTest();
    SetI2cBusOpener(nullptr);
  }
  // Opens the driver on the given chip and forgets the set-up's transfers and lines.
  void OpenOn(const FakeI2cChip& c) {
    chip = c;
    chip.Install();
    AccelOpen();
    chip.log.clear();
    console.Text().clear();
  }
  std::string Lines() const { return AccelConsoleCapture::Text(); }
};
