// Small time and system helpers shared by every vidcore module.
#pragma once

#include <cstdint>
#include <string>

// Sleeps the calling thread; both resume after a signal until the time is up.
void sleep_us(int64_t us);
void sleep_ms(int64_t ms);

// Wall-clock time in milliseconds (gettimeofday).
uint64_t get_time_ms();
// Monotonic time in milliseconds, for intervals.
uint64_t get_mono_ms();

// Free RAM in bytes (sysinfo).
unsigned long get_free_ram();

// The interface's IPv4 address in dotted form into out (at least 16 bytes).
// 0 on success; -1 with out unchanged when the name or buffer is null, no
// socket could be made or the interface has no address.
int get_net_dev_ip(const char *ifname, char *out);

// Writes data to path through a temporary file of its own in the same
// folder ("<path>.tmp.XXXXXX"), flushed to disk and renamed over the old
// file, then syncs the folder: readers never see half a file, and two
// writers of one file never share a temporary file. The file is owner-only
// (0600), or keeps the old file's mode where that is stricter: every
// settings file goes through here, and some hold passwords. 0, or -1 with
// the old file as it was and no temporary file left.
int write_file_atomic(const std::string &path, const std::string &data);
// Removes the temporary files that a write of path cut short by a power
// cut left beside it. Only where no other writer of that file can be at
// work (at start, or under the file's lock); the number removed.
int remove_stale_temporary_files(const std::string &path);
// Reads a whole file; false when it cannot be opened.
bool read_file(const std::string &path, std::string *out);

// The value of a hexadecimal digit (either case), -1 for any other character.
int hex_digit_value(char c);

// Writes all n bytes to fd, going on after partial writes and
// interruptions; false when a write fails or writes nothing.
bool write_all_fd(int fd, const char *p, size_t n);

// Whether a text is a WPA2 pass phrase: 8 to 63 printable ASCII characters.
bool wpa2_passphrase_ok(const std::string &phrase);
