/*
 * Prints each log line to stdout at once and, while saving is on, also gathers it in a memory
 * buffer that is appended to a file in batches. Debug, error and warning calls all pass through
 * log_line, which calls flush_locked once the buffer is large enough; log_flush and switching
 * saving off write it out earlier. A second channel, the log_file_ functions, writes straight to
 * its own file and bypasses the buffer and the save switch. Three mutexes guard the buffer, the
 * console and that second file, and none is taken while another is held.
 */
#include "log.h"

#include "hostroot.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferFlushAt = 64 * 1024;          // flush the buffer from this size on
constexpr long kLogFileMax = 4L * 1024 * 1024;         // roll the file over at this size
constexpr unsigned long long kMinFreeBytes = 4ULL * 1024 * 1024;

std::mutex g_log_mutex;        // guards the buffer and the date
std::mutex g_console_mutex;    // keeps console lines whole
std::string g_buffer;
int g_save = 0;
// tm_yday is never negative, so -1 makes the next saved line write a date line first.
int g_last_yday = -1;
int g_last_year = -1;

std::mutex g_aux_mutex;
FILE *g_aux = nullptr;

const char *kLogDir = "/mnt/appslog";

const char *type_file_name(int type) {
    switch (type) {
    case LOG_TYPE_VIDCORE:
        return "vidcore.log";
    case LOG_TYPE_WEBSVC:
        return "websvc.log";
    case LOG_TYPE_ONVIFD:
        return "onvifd.log";
    case LOG_TYPE_HDMIINPUT:
        return "hdmiinput.log";
    default:
        return nullptr;
    }
}

// localtime_r fills the caller's struct, so threads can call this without a lock.
void local_now(struct tm *out) {
    time_t t = time(nullptr);
    localtime_r(&t, out);
}

// The caller must hold g_log_mutex. On any failure the buffer stays as it is, so a later flush
// tries the same text again.
int flush_locked() {
    if (g_buffer.empty())
        return 0;
    std::string dir = fs_path(kLogDir);
    struct statvfs vfs;
    if (statvfs(dir.c_str(), &vfs) != 0)
        return -1;
    // Widened before multiplying, so the product cannot overflow a 32-bit type. 1024 free blocks
    // of 4096 bytes give exactly 4 MiB, which is still refused.
    unsigned long long free_bytes = (unsigned long long)vfs.f_bavail * vfs.f_frsize;
    if (free_bytes <= kMinFreeBytes)
        return -1;
    std::string path = fs_path(log_file_path(LOG_TYPE_VIDCORE));
    struct stat st;
    // The size is checked before the append, so the file can end up larger than the limit by what
    // one flush adds. The rename replaces an earlier ".1", so one old file is kept.
    if (stat(path.c_str(), &st) == 0 && st.st_size > kLogFileMax)
        rename(path.c_str(), (path + ".1").c_str());
    FILE *f = fopen(path.c_str(), "a");
    if (!f)
        return -1;
    size_t n = fwrite(g_buffer.data(), 1, g_buffer.size(), f);
    fclose(f);
    if (n != g_buffer.size())
        return -1;
    g_buffer.clear();
    return 0;
}

// Adds no newline to the message, so the format has to bring its own. Returns 0 once the line is
// on the console, whether or not it was buffered.
int log_line(char tag, const char *file, const char *func, int line, const char *fmt, va_list ap) {
    char msg[kLogMaxMessage + 2];
    int n = vsnprintf(msg, sizeof msg, fmt, ap);
    if (n < 0)
        return -1;
    // vsnprintf returns the full length even when it cuts the text. 2560 characters pass, 2561 are
    // refused whole instead of being shown cut.
    if (n > kLogMaxMessage) {
        std::lock_guard<std::mutex> lk(g_console_mutex);
        printf("Logs too long,can not save!\n");
        fflush(stdout);
        return -1;
    }
    file = file ? file : "";
    func = func ? func : "";
    {
        std::lock_guard<std::mutex> lk(g_console_mutex);
        if (tag == 'E')
            printf("|-> \33[0;31m ERROR! [%s->%s (line:%d) %s\33[0m", file, func, line, msg);
        else if (tag == 'W')
            printf("|-> \33[0;33m WARNING! [%s->%s (line:%d) %s\33[0m", file, func, line, msg);
        else
            printf("|-> %s->%s (line:%d)] %s", file, func, line, msg);
        fflush(stdout);
    }

    // The buffer is best effort: a busy log never holds up the caller.
    std::unique_lock<std::mutex> lk(g_log_mutex, std::try_to_lock);
    // A line that finds the lock taken, for instance during a flush, reaches the console but not
    // the buffer.
    if (!lk.owns_lock() || !g_save)
        return 0;
    struct tm tm;
    local_now(&tm);
    char head[64];
    // The year is compared too, since the same day number comes round again a year later.
    if (tm.tm_yday != g_last_yday || tm.tm_year != g_last_year) {
        snprintf(head, sizeof head, " --- <%d-%02d-%02d> --- \n", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday);
        g_buffer += head;
        g_last_yday = tm.tm_yday;
        g_last_year = tm.tm_year;
    }
    const char *lvl = tag == 'E' ? "ERR" : tag == 'W' ? "WAR" : "DBG";
    snprintf(head, sizeof head, "%s[<%02d:%02d:%02d>] ", lvl, tm.tm_hour, tm.tm_min, tm.tm_sec);
    g_buffer += head;
    g_buffer += msg;
    if (g_buffer.size() >= kBufferFlushAt)
        flush_locked();
    return 0;
}

} // namespace

int log_debug(const char *file, const char *func, int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = log_line('D', file, func, line, fmt, ap);
    va_end(ap);
    return r;
}

int log_error(const char *file, const char *func, int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = log_line('E', file, func, line, fmt, ap);
    va_end(ap);
    return r;
}

int log_warning(const char *file, const char *func, int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = log_line('W', file, func, line, fmt, ap);
    va_end(ap);
    return r;
}

int log_init() {
    std::string dir = fs_path(kLogDir);
    // An existing folder counts as success. mkdir makes the last path component alone, so its
    // parent must exist.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return -1;
    return 0;
}

// The save switch is left as it is, so lines logged afterwards can still fill the buffer.
void log_deinit() {
    log_flush();
    log_file_close();
}

int log_get_save() {
    std::lock_guard<std::mutex> lk(g_log_mutex);
    return g_save;
}

void log_set_save(int on) {
    std::lock_guard<std::mutex> lk(g_log_mutex);
    g_save = on ? 1 : 0;
    // Calls flush_locked, not log_flush, which would lock the non-recursive mutex a second time.
    if (!g_save)
        flush_locked();
}

int log_flush() {
    std::lock_guard<std::mutex> lk(g_log_mutex);
    return flush_locked();
}

std::string log_file_path(int type) {
    const char *name = type_file_name(type);
    return name ? std::string(kLogDir) + "/" + name : std::string();
}

std::string log_download_path(int type) {
    const char *name = type_file_name(type);
    return name ? std::string("files/appslog/") + name : std::string();
}

int log_remove_files() {
    if (log_get_save())
        return -1;
    std::string dir = fs_path(kLogDir);
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    // Held through the loop so the second log's file is not opened, written or closed during the
    // removal.
    std::lock_guard<std::mutex> lk(g_aux_mutex);
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        // lstat does not follow links, so symbolic links and subfolders stay.
        if (lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            unlink(p.c_str());
    }
    closedir(d);
    return 0;
}

std::string log_buffer_snapshot() {
    std::lock_guard<std::mutex> lk(g_log_mutex);
    return g_buffer;
}

void log_buffer_clear() {
    std::lock_guard<std::mutex> lk(g_log_mutex);
    g_buffer.clear();
    g_last_yday = -1;
    g_last_year = -1;
}

int log_file_open() {
    std::lock_guard<std::mutex> lk(g_aux_mutex);
    // A repeated open keeps the present handle and succeeds; one close then ends it.
    if (g_aux)
        return 0;
    g_aux = fopen(fs_path(std::string(kLogDir) + "/MERUDAX_LOG.log").c_str(), "a");
    return g_aux ? 0 : -1;
}

void log_file_close() {
    std::lock_guard<std::mutex> lk(g_aux_mutex);
    if (g_aux) {
        fclose(g_aux);
        g_aux = nullptr;
    }
}

bool log_file_is_open() {
    std::lock_guard<std::mutex> lk(g_aux_mutex);
    return g_aux != nullptr;
}

void log_file_printf(const char *fmt, ...) {
    // One line of the operator log is at most 1023 bytes: the time stamp,
    // then as much of the message as fits. A longer message is cut there.
    char line[1024];
    struct tm tm;
    local_now(&tm);
    // The stamp takes 10 bytes, which leaves 1013 for the message and one for the terminator.
    int stamp = snprintf(line, sizeof line, "<%02d:%02d:%02d>", tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100);
    if (stamp < 0 || static_cast<size_t>(stamp) >= sizeof line)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line + stamp, sizeof line - static_cast<size_t>(stamp), fmt, ap);
    va_end(ap);
    log_file_print(line);
}

void log_file_print(const char *text) {
    if (!text)
        return;
    {
        std::lock_guard<std::mutex> lk(g_console_mutex);
        fputs(text, stdout);
        fflush(stdout);
    }
    std::lock_guard<std::mutex> lk(g_aux_mutex);
    if (g_aux) {
        fputs(text, g_aux);
        // Flushed per call, so the text does not wait in the stdio buffer and is not lost if the
        // process dies.
        fflush(g_aux);
    }
}
