// Names of record files and photos, and the small counter files that
// number them across restarts. These report on stdout/stderr, not the log.
//
// Folders are device paths without a trailing slash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "%d%02d%02d%02d%02d%02d" of the local time now (14 characters).
std::string record_time_name();
// ".ts" for 1, ".mov" for 2, ".mp4" otherwise.
std::string record_extension(int32_t record_format);
// True for a prefix that keeps every file name of its task a plain name in
// the record folder: at most 64 bytes, no "/" or "\\", no "..", no control
// characters. Empty is allowed.
bool record_prefix_valid(const std::string &prefix);
// prefix + base + extension.
std::string record_file_name(const std::string &base, const std::string &prefix, const std::string &extension);
// folder + "/" + record_file_name(base, prefix, extension).
std::string record_file_path(const std::string &folder, const std::string &base, const std::string &prefix,
                             const std::string &extension);

// A new file never replaces one already in the folder. The base itself when
// prefix + base + extension is free there; else base + "_1", "_2", ... (two
// files started within one second share their time stamp).
std::string record_free_base(const std::string &folder, const std::string &base, const std::string &prefix,
                             const std::string &extension);
// The same for several files made together under one base (a photo, its
// thumbnail and its copies, each a folder, what goes before the base and
// what follows it): the base or the first base + "_N" free for all of them.
struct NamedFile {
    std::string folder, prefix, suffix;
};
std::string record_free_base(const std::vector<NamedFile> &files, const std::string &base);

// The folder's record counter n as "%.04d", and n + 1 written back. When
// that name is taken (a counter cut short by a power cut reads 1 again) the
// number moves past the largest one in the folder to the next free one.
std::string record_number_name(const std::string &folder, const std::string &prefix,
                               const std::string &extension);
// The same with the photo counter.
std::string photo_number_name(const std::string &folder, const std::string &prefix,
                              const std::string &extension);
// "%04d" of one more than the largest number among the folder's entries
// named prefix, digits, extension (extension without regard to case): 0001
// in a folder without one, 0000 for a missing argument or folder.
std::string find_file_max_num(const char *folder, const char *prefix, const char *extension);

// The base of a new record file by the product's rule: the record counter
// on product 8, the folder's next number on product 5 (the rugged
// edition), the local time stamp elsewhere; never the name of a file that
// is already there.
std::string record_base_name(int product_id, const std::string &folder, const std::string &prefix,
                             const std::string &extension);

// Names on a card are bytes, the record documents and the API carry UTF-8
// text. A name that is UTF-8 is its own text. In one that is not (copied
// onto the card elsewhere), every byte that is no part of a UTF-8
// character, and every "%", is written "%XX" (two upper-case hex digits),
// so that the text maps back to exactly the name's bytes.
std::string card_name_text(const std::string &bytes);
// The bytes a text stands for: those of the name it is the escaped form
// of, else the text itself.
std::string card_name_bytes(const std::string &text);
// True when the bytes are UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool utf8_valid(const std::string &bytes);

// Whether name is one the recorder gives the files of a task with this
// prefix on this product: prefix, then the record counter's number
// (products 8 and 5) or the time stamp with its "_N" of a second already
// taken (the others), then a record extension. *order, when given, is a
// text whose byte order is the order the files were made in.
bool record_own_name(const std::string &name, const std::string &prefix, int product_id,
                     std::string *order = nullptr);

// Size of a file in MiB (with the fraction); 0 when it cannot be examined.
double getFileSize(const std::string &path);

// Counter files: one little-endian int32 each. A missing or short file
// reads as 1 (and never below 1); a failed write is only reported.
int32_t read_rec_size(const std::string &folder);
void write_rec_size(const std::string &folder, int32_t value);
int32_t read_photo_size(const std::string &folder);
void write_photo_size(const std::string &folder, int32_t value);
int32_t read_rec_cycle_size(const std::string &folder);
void write_rec_cycle_size(const std::string &folder, int32_t value);
