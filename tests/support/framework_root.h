// A private host root holding a copy of the factory settings (rootfs/), and
// the Framework a test makes on it once it has changed what it needs:
//
//     FrameworkRoot root;                 // the copy is made here
//     root.set_product(2);                // documents change before the start
//     Framework &fw = root.make_framework();
//     ASSERT_TRUE(fw.ok());
//
// The Framework is made in make_framework() alone, so every test that
// starts one on the factory settings starts it the same way.
#pragma once

#include "factory_root.h"
#include "framework.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class FrameworkRoot : public FactoryRoot {
  public:
    explicit FrameworkRoot(Contents contents = kFactory) : FactoryRoot(contents) {}
    // The Framework's release steps still read and write the root.
    ~FrameworkRoot() { drop_framework(); }

    // Makes the Framework on the settings as they are now, after dropping
    // one made before; check ok() as after any construction. A test of one
    // subsystem gives it just that subsystem's rows of steps.
    Framework &make_framework(FrameworkSteps steps = framework_default_steps()) {
        drop_framework();
        fw_ = std::make_unique<Framework>(config_root(), std::move(steps));
        return *fw_;
    }
    // Runs the Framework's release now, for tests that stop other parts
    // after it; the root stays.
    void drop_framework() { fw_.reset(); }
    // The Framework made last; null before make_framework() or after
    // drop_framework().
    Framework *framework() const { return fw_.get(); }

  private:
    std::unique_ptr<Framework> fw_;
};
