// A private host root holding a copy of the factory settings (rootfs/), for
// tests that start no Framework (the Qt programs' tests) and as the base of
// FrameworkRoot:
//
//     FactoryRoot root;                   // the copy is made here
//     root.set_product(2);                // documents change before the start
#pragma once

#include "config_document.h"
#include "hostroot.h"
#include "test_root.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

class FactoryRoot {
  public:
    enum Contents {
        kFactory, // a copy of the factory settings from the start
        kEmpty,   // only TestRoot's folders, until copy_factory()
    };

    explicit FactoryRoot(Contents contents = kFactory) {
        if (contents == kFactory)
            copy_factory();
    }
    FactoryRoot(const FactoryRoot &) = delete;
    FactoryRoot &operator=(const FactoryRoot &) = delete;

    // Copies the factory settings over the root: their files return to the
    // factory's content, every other file stays.
    bool copy_factory() {
        const std::string cmd = std::string("cp -r ") + VIDCORE_ROOTFS_TEMPLATE + "/. " + root_.path() + "/";
        if (system(cmd.c_str()) == 0)
            return true;
        ADD_FAILURE() << "cannot copy the factory settings into " << root_.path();
        return false;
    }

    const std::string &path() const { return root_.path(); }
    // What the Framework is made on, as vidcore's argument.
    std::string config_root() const { return root_.path() + "/mnt/appsconfig"; }
    // The file of a settings document by its save name ("ptz_setup");
    // hardware_setup is the factory folder's hardware.json.
    std::string document_file(const std::string &name) const {
        if (name == "hardware_setup")
            return root_.path() + "/mnt/hardware/hardware.json";
        return config_root() + "/config/" + name + ".json";
    }

    // Changes a document in its file, written as the Framework writes it,
    // for the Framework made afterwards to read. False (and a failure of
    // the test) when the file is missing, no JSON, or cannot be written.
    bool edit(const std::string &name, const std::function<void(Json &)> &fn) {
        const std::string file = document_file(name);
        Json d;
        if (load_json_file(file, d) != 0) {
            ADD_FAILURE() << "cannot read " << file;
            return false;
        }
        fn(d);
        if (write_file_atomic(file, d.dump(4) + "\n") != 0) {
            ADD_FAILURE() << "cannot write " << file;
            return false;
        }
        return true;
    }
    // The product model the device starts as (product_setup's product_id).
    bool set_product(int product_id) {
        return edit("product_setup", [product_id](Json &d) { d["product_id"] = product_id; });
    }
    // The mount table the storages read: lines as /proc/mounts holds them,
    // "" for none.
    bool set_mounts(const std::string &lines) {
        if (write_file_atomic(fs_path("/proc/mounts"), lines) == 0)
            return true;
        ADD_FAILURE() << "cannot write the mount table of " << root_.path();
        return false;
    }

  private:
    TestRoot root_;
};
