// A simulated board on a private temporary root for a benchmark program,
// stopped and removed again when the program ends.
#pragma once

#include "board_sim.h"
#include "hostroot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

class BoardRoot {
  public:
    BoardRoot() {
        char tmpl[] = "/tmp/bbXXXXXX";
        if (!mkdtemp(tmpl)) {
            perror("mkdtemp");
            return;
        }
        root_ = tmpl;
        fs_root_set(root_);
        if (board_sim_start(root_, false) != 0)
            fprintf(stderr, "the simulated board did not start on %s\n", root_.c_str());
        else
            ok_ = true;
    }
    ~BoardRoot() {
        if (root_.empty())
            return;
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    BoardRoot(const BoardRoot &) = delete;
    BoardRoot &operator=(const BoardRoot &) = delete;
    bool ok() const { return ok_; }

  private:
    std::string root_;
    bool ok_ = false;
};

} // namespace bench
