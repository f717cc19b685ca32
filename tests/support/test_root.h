// A private host root for one test: a fresh folder under /tmp, set as
// VIDCORE_FS_ROOT for the process and removed afterwards.
#pragma once

#include "hostroot.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class TestRoot {
  public:
    TestRoot() {
        char tmpl[] = "/tmp/vcrootXXXXXX";
        path_ = mkdtemp(tmpl);
        for (const char *d : {"/tmp", "/mnt", "/mnt/appslog", "/dev", "/sys", "/proc", "/etc"})
            mkdir((path_ + d).c_str(), 0755);
        setenv("VIDCORE_FS_ROOT", path_.c_str(), 1);
        fs_root_set(path_);
    }
    ~TestRoot() {
        fs_root_set("");
        unsetenv("VIDCORE_FS_ROOT");
        std::string cmd = "rm -rf " + path_; // our own mkdtemp folder
        if (system(cmd.c_str()) != 0) {
        }
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};
