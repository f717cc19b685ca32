// Record file and photo names, and the counter files behind the numbered
// ones.
#include "record_naming.h"

#include "hostroot.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A link of that name is taken too, whether or not its end is there: a new
// file is never made through one.
bool taken(const std::string &device_path) {
    struct stat st;
    return lstat(fs_path(device_path).c_str(), &st) == 0;
}

// The counter files lie on the card: a link of that name is never followed.
FILE *open_counter(const std::string &folder, const char *name, bool write) {
    const int flags = write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd = open(fs_path(folder + "/" + name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, write ? "wb" : "rb");
    if (!fp)
        close(fd);
    return fp;
}

int32_t read_counter(const std::string &folder, const char *name) {
    FILE *fp = open_counter(folder, name, false);
    if (!fp) {
        fprintf(stderr, "Unable to open file for reading.\n");
        return 1;
    }
    // A short read replaces only the low-order bytes of the 1.
    int32_t value = 1;
    size_t n = fread(&value, 1, sizeof(value), fp);
    if (n < sizeof(value))
        fprintf(stderr, "Error occurred during reading.\n");
    else
        printf("num read from file: %d\n", value);
    fclose(fp);
    return value < 1 ? 1 : value;
}

void write_counter(const std::string &folder, const char *name, int32_t value) {
    FILE *fp = open_counter(folder, name, true);
    if (!fp) {
        fprintf(stderr, "Unable to open file for writing.\n");
        return;
    }
    fwrite(&value, 1, sizeof(value), fp);
    fclose(fp);
}

// The largest number among prefix, digits, extension in the folder; -1 for
// none (or an unreadable folder, reported when `report`).
long long largest_number(const std::string &folder, const std::string &prefix, const std::string &extension,
                         bool report) {
    const std::string dir = fs_path(folder);
    if (access(dir.c_str(), F_OK) != 0) {
        if (report)
            fprintf(stderr, "Directory does not exist: %s\n", folder.c_str());
        return -2;
    }
    DIR *d = opendir(dir.c_str());
    if (!d) {
        if (report)
            fprintf(stderr, "Failed to open directory: %s\n", folder.c_str());
        return -2;
    }
    long long best = -1;
    while (struct dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.size() <= prefix.size() + extension.size())
            continue;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const size_t ext_at = name.size() - extension.size();
        if (strcasecmp(name.c_str() + ext_at, extension.c_str()) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), ext_at - prefix.size());
        if (digits.empty() || digits.size() > 31 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Saturate: 31 digits do not fit any integer, and a name beyond the
        // range must still count as the largest.
        long long v = 0;
        for (char c : digits) {
            if (v > (LLONG_MAX - 9) / 10) {
                v = LLONG_MAX - 1;
                break;
            }
            v = v * 10 + (c - '0');
        }
        if (v > best)
            best = v;
    }
    closedir(d);
    return best;
}

std::string number_text(long long n) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%.04lld", n);
    return buf;
}

std::string counter_name(const std::string &folder, const std::string &prefix, const std::string &extension,
                         const char *counter_file) {
    long long n = read_counter(folder, counter_file);
    if (taken(record_file_path(folder, number_text(n), prefix, extension))) {
        long long largest = largest_number(folder, prefix, extension, false);
        if (largest + 1 > n)
            n = largest + 1;
        while (n < INT32_MAX && taken(record_file_path(folder, number_text(n), prefix, extension)))
            ++n;
    }
    write_counter(folder, counter_file, static_cast<int32_t>(n < INT32_MAX ? n + 1 : INT32_MAX));
    return number_text(n);
}

} // namespace

namespace {

// The length of the UTF-8 character at bytes[i], or 0 when none starts there.
size_t utf8_char_at(const std::string &bytes, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char c = b(i);
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0; // no overlong form
        else if (c == 0xED)
            hi = 0x9F; // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + n > bytes.size() || b(i + 1) < lo || b(i + 1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
    return n;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool utf8_valid(const std::string &bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = utf8_char_at(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string card_name_text(const std::string &bytes) {
    if (utf8_valid(bytes))
        return bytes;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = utf8_char_at(bytes, i);
        if (n == 0 || bytes[i] == '%') {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

std::string card_name_bytes(const std::string &text) {
    if (text.find('%') == std::string::npos)
        return text;
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
        if (lo < 0)
            return text;
        bytes += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    // Only the escaped form of a name that is not UTF-8 stands for other
    // bytes: a name that holds "%" and is UTF-8 is listed as it is.
    return !utf8_valid(bytes) && card_name_text(bytes) == text ? bytes : text;
}

std::string record_time_name() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char buf[32];
    snprintf(buf, sizeof(buf), "%d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return buf;
}

bool record_prefix_valid(const std::string &prefix) {
    if (prefix.size() > 64 || prefix.find("..") != std::string::npos)
        return false;
    for (unsigned char c : prefix)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

std::string record_extension(int32_t record_format) {
    if (record_format == 1)
        return ".ts";
    if (record_format == 2)
        return ".mov";
    return ".mp4";
}

std::string record_file_name(const std::string &base, const std::string &prefix, const std::string &extension) {
    return prefix + base + extension;
}

std::string record_file_path(const std::string &folder, const std::string &base, const std::string &prefix,
                             const std::string &extension) {
    return folder + "/" + record_file_name(base, prefix, extension);
}

std::string record_free_base(const std::string &folder, const std::string &base, const std::string &prefix,
                             const std::string &extension) {
    return record_free_base(std::vector<NamedFile>{{folder, prefix, extension}}, base);
}

std::string record_free_base(const std::vector<NamedFile> &files, const std::string &base) {
    auto free_for_all = [&](const std::string &candidate) {
        for (const NamedFile &f : files)
            if (taken(record_file_path(f.folder, candidate, f.prefix, f.suffix)))
                return false;
        return true;
    };
    if (free_for_all(base))
        return base;
    for (int n = 1;; ++n) {
        std::string candidate = base + "_" + std::to_string(n);
        if (free_for_all(candidate))
            return candidate;
    }
}

std::string record_number_name(const std::string &folder, const std::string &prefix, const std::string &extension) {
    return counter_name(folder, prefix, extension, ".RecSize");
}

std::string photo_number_name(const std::string &folder, const std::string &prefix, const std::string &extension) {
    return counter_name(folder, prefix, extension, "PhotoSize");
}

std::string find_file_max_num(const char *folder, const char *prefix, const char *extension) {
    if (!folder || !prefix || !extension) {
        fprintf(stderr, "Invalid arguments for find_file_max_num.\n");
        return "0000";
    }
    long long best = largest_number(folder, prefix, extension, true);
    if (best == -2)
        return "0000";
    long long next = 1;
    if (best >= 0) {
        printf("Max file number: %lld\n", best);
        next = best + 1;
    }
    char buf[32];
    snprintf(buf, sizeof(buf), "%04lld", next);
    return buf;
}

std::string record_base_name(int product_id, const std::string &folder, const std::string &prefix,
                             const std::string &extension) {
    if (product_id == 8)
        return record_number_name(folder, prefix, extension);
    if (product_id == 5)
        return find_file_max_num(folder.c_str(), prefix.c_str(), extension.c_str());
    return record_free_base(folder, record_time_name(), prefix, extension);
}

bool record_own_name(const std::string &name, const std::string &prefix, int product_id, std::string *order) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.compare(0, prefix.size(), prefix) != 0 || dot < prefix.size())
        return false;
    const std::string ext = name.substr(dot);
    if (ext != ".mp4" && ext != ".mov" && ext != ".ts")
        return false;
    const std::string body = name.substr(prefix.size(), dot - prefix.size());
    auto digits = [](const std::string &s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    // Zero-padded on the left, numbers compare as their texts do.
    auto padded = [](const std::string &s, size_t width) {
        return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
    };
    if (product_id == 8 || product_id == 5) {
        // The counters count on past 9999 without growing a digit in step.
        if (body.size() < 4 || body.size() > 19 || !digits(body))
            return false;
        if (order)
            *order = padded(body, 19);
        return true;
    }
    const std::string stamp = body.substr(0, 14);
    if (stamp.size() != 14 || !digits(stamp))
        return false;
    std::string taken = "0";
    if (body.size() > 14) {
        taken = body.substr(15);
        if (body[14] != '_' || taken.size() > 9 || !digits(taken))
            return false;
    }
    if (order)
        *order = stamp + padded(taken, 9);
    return true;
}

double getFileSize(const std::string &path) {
    struct stat64 sb {};
    if (stat64(fs_path(path).c_str(), &sb) != 0) {
        int err = errno;
        if (err != ENOENT) {
            perror("getFileSize() Error");
            printf("stat64 error for %s: %s\n", path.c_str(), strerror(err));
        }
        return 0;
    }
    return static_cast<double>(sb.st_size) / 1048576.0;
}

int32_t read_rec_size(const std::string &folder) { return read_counter(folder, ".RecSize"); }
void write_rec_size(const std::string &folder, int32_t value) { write_counter(folder, ".RecSize", value); }
int32_t read_photo_size(const std::string &folder) { return read_counter(folder, "PhotoSize"); }
void write_photo_size(const std::string &folder, int32_t value) { write_counter(folder, "PhotoSize", value); }
int32_t read_rec_cycle_size(const std::string &folder) { return read_counter(folder, ".RecCycleSize"); }
void write_rec_cycle_size(const std::string &folder, int32_t value) { write_counter(folder, ".RecCycleSize", value); }
