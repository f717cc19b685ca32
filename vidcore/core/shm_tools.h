// Keeper of the named POSIX shared-memory regions vidcore creates.
#pragma once

#include <cstddef>
#include <map>
#include <string>

class SHM_Tools {
  public:
    struct Region {
        std::string name; // as given (before the IPC tag), at most 99 characters
        size_t length = 0;
        int fd = -1;
        void *addr = nullptr;
    };

    SHM_Tools() = default;
    ~SHM_Tools();
    SHM_Tools(const SHM_Tools &) = delete;
    SHM_Tools &operator=(const SHM_Tools &) = delete;

    // Creates (or opens) the region, sizes and maps it. Returns its id (the
    // descriptor) or -1.
    int create(const char *name, size_t length);
    // Clears the region and writes "<code>###<text>" into it. Returns code,
    // -1 for an unknown region.
    int write_msg(int id, const char *text, int code);
    // Mapped address of a region, null for an unknown id.
    void *address(int id) const;
    // Unmaps, closes and removes one region; -1 for an unknown id.
    int destroy(int id);

    // 1 when a shared-memory object of that name exists right now.
    static int name_exists(const char *name);
    // 1 when one of our regions bears the name and the object still exists.
    int contains(const char *name) const;

  private:
    std::map<int, Region> regions_;
};
