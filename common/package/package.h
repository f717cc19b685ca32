// The one installer of firmware packages, shared by vidcore's upload and the
// web service's: the staging folder, saving a package there, its MD5, and
// the confined install of a ZIP archive over the root.
//
// An archive is checked whole with the unpacker's own listing before
// anything is removed or written: a package that could place a file outside
// the root (a "..", an absolute name, a link member, a link already on the
// way) is refused, stays saved, and nothing changes. It is then unpacked
// into a folder of its own beside the package, each member cut at its
// listed size and checked against its listed CRC as it comes, so an archive
// whose listing lies is refused with nothing past the listing written and
// nothing installed touched; only a whole, checked set is put in place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Most members an archive may hold.
constexpr long kPackageMaxMembers = 10000;

// True for a plain file name: not empty, ".", "..", no "/", no control
// character, at most 255 bytes.
bool package_name_ok(const std::string &name);

// The staging folder at the (mapped) path, opened without following a link:
// a real folder of this process's user, made owner-only when it is missing.
// Returns the descriptor, -1 otherwise.
int package_open_stage_dir(const std::string &path);

// Copies src to `name` in the staging folder through "<name>.part" (a new
// file, never one that was there, never through a link), digesting on the
// way; at most max_bytes. When want_md5 is not empty and differs from the
// digest (case of hex letters aside) the copy is removed and 1 returned.
// 0 when saved, -1 on failure (nothing left behind).
int package_copy_with_md5(const std::string &src, int dir, const std::string &name, long long max_bytes,
                          const std::string &want_md5, std::string *md5);

// Writes bytes to `name` in the staging folder through "<name>.part",
// replacing any earlier file. 0 or -1 (nothing left behind).
int package_save_bytes(int dir, const std::string &name, const std::string &bytes);

// A new file `name` in the staging folder, open for writing: anything there
// under that name (a leftover, a planted link) is removed itself, never
// followed. The descriptor, -1 on failure.
int package_open_new(int dir, const std::string &name);

// Makes `name` in the staging folder from the files `parts` there, joined in
// order, through "<name>.part" (the first part renamed to it, the others
// appended), replacing any earlier file. The parts are gone afterwards
// whatever the outcome. 0 or -1 (nothing left behind).
int package_join_files(int dir, const std::string &name, const std::vector<std::string> &parts);

// The MD5 of `name` in the staging folder as 32 lower-case hex digits;
// empty when it cannot be read.
std::string package_file_md5(int dir, const std::string &name);

// Installs the ZIP archive at the device path (say "/tmp/USB1/fw.zip") over
// the root: checks every member, unpacks them beside the archive, empties
// /home, puts the members in place, removes the archive and restarts the
// device ("reboot -f"). Every path is mapped below the host root. Returns
// true once the restart was asked for; otherwise *reason says why nothing
// ("upgrade refused: ...") or, when placing a member failed, not all
// ("upgrade failed: ...") was installed, and the archive stays.
bool package_install_zip(const std::string &device_path, std::string *reason);

// The member check alone: true when the archive at the (mapped) path may be
// unpacked into the (mapped) target folder; *reason says why not.
bool package_check_zip(const std::string &archive, const std::string &target, std::string *reason);
