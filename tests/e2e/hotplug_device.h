// A running vidcore whose storages are ext4 images mounted for real in the
// test program's own mount namespace (which vidcore shares); the tests skip
// where no such mount can be made. The mounts go before the fixture
// removes the root.
#pragma once

#include "fixture.h"
#include "hostroot.h"
#include "private_mount_ns.h"
#include "storage_hotplug.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The entry of storage `id` in the device's "storage_status" reply; null
// when the reply lists none.
inline e2e::Json storage_entry(const e2e::Device &dev, int id) {
    e2e::Json r = dev.api("/storage?option=getinfo", R"({"group":"storage_status"})").json();
    if (r.contains("data") && r["data"].is_array())
        for (const e2e::Json &e : r["data"])
            if (e.value("index", -1) == id)
                return e;
    return e2e::Json();
}

class HotplugE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char *why = real_mounts_unavailable())
            GTEST_SKIP() << why;
    }
    void TearDown() override {
        if (dev_) {
            for (int id : {0, 1, 2})
                storage_hotplug::remove(id);
        }
        fs_root_set("");
    }
    // A device whose root the hot-plug play works on. Its picture is small:
    // the storage and recording tests look at files, times and lists, not
    // at picture sizes.
    e2e::Device &device(e2e::Options opt = {}) {
        opt.small_picture = true;
        dev_ = std::make_unique<e2e::Device>(std::move(opt));
        fs_root_set(dev_->root());
        return *dev_;
    }
    std::unique_ptr<e2e::Device> dev_;
};
