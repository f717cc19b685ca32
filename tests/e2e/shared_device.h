// One device for every test of a suite: started before its first test,
// stopped after its last (a clean stop is checked). Suite::options() gives
// its settings.
#pragma once

#include "fixture.h"

#include <gtest/gtest.h>
#include <memory>

namespace e2e {

template <class Suite> class SharedDevice : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        device_ = std::make_unique<Device>(Suite::options());
        if (!device_->start())
            device_.reset();
    }
    static void TearDownTestSuite() {
        if (device_) {
            EXPECT_EQ(device_->stop(), 0) << device_->log();
        }
        device_.reset();
    }
    void SetUp() override { ASSERT_TRUE(device_) << "vidcore did not start"; }
    static inline std::unique_ptr<Device> device_;
};

} // namespace e2e
