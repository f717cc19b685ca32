// `usbcam plug` run by a test: a camera made from a clip on node 0 below a
// working root, unplugged (SIGTERM) when the object goes, and also when the
// test process dies first (a failed check under a sanitizer aborts), so
// that no camera feeds on after its test.
#pragma once

#include "child.h"
#include "kit.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace e2e {

class UsbcamPlug {
  public:
    // `bin` is the usbcam program; `args` what follows "--clip clip".
    UsbcamPlug(const std::string &bin, const std::string &root, const std::string &clip,
               const std::vector<std::string> &args) {
        std::vector<std::string> a = {bin, "--root", root, "plug", "0", "--clip", clip};
        a.insert(a.end(), args.begin(), args.end());
        ChildOptions o;
        o.pipe_out = false;
        o.end_with_parent = true;
        started_ = child_.start(a, o);
        const std::string node = root + "/dev/uvc0";
        plugged_ = started_ && poll_until([&] { return access(node.c_str(), F_OK) == 0; }, 20000, 20);
    }
    ~UsbcamPlug() { unplug(); }
    UsbcamPlug(const UsbcamPlug &) = delete;
    UsbcamPlug &operator=(const UsbcamPlug &) = delete;

    // The camera's node appeared.
    bool plugged() const { return plugged_; }
    // Its exit status (0: unplugged in order), as e2e::Child::stop gives it.
    int unplug() { return child_.stop(); }

  private:
    Child child_;
    bool started_ = false, plugged_ = false;
};

} // namespace e2e
