// The one device (with its web service) of a pages end-to-end program: made
// and started by the first test that asks for it, stopped once every test
// of the program has run, whichever of its sources the tests are in.
#pragma once

#include "fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace pages_e2e {

class DeviceEnvironment : public ::testing::Environment {
  public:
    static e2e::Device &device() {
        if (!device_) {
            device_ = std::make_unique<e2e::Device>(e2e::Options());
            started_ = device_->start();
        }
        return *device_;
    }
    static bool started() { return device_ && started_; }
    void TearDown() override {
        if (device_) {
            EXPECT_EQ(device_->stop(), 0);
        }
        device_.reset();
    }

  private:
    static inline std::unique_ptr<e2e::Device> device_;
    static inline bool started_ = false;
};

inline ::testing::Environment *const kDeviceEnvironment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

} // namespace pages_e2e
