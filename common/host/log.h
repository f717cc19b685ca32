// vidcore's log: console lines, an in-memory buffer written to
// /mnt/appslog while saving is on, and the auxiliary operator log of the
// rugged edition.
#pragma once

#include <string>

// Longest message accepted by log_debug/log_error/log_warning.
constexpr int kLogMaxMessage = 2560;

// One log line. Console: "|-> file->func (line:N)] msg" (errors in red).
// Buffer (while saving is on): "DBG[<hh:mm:ss>] msg" (ERR, WAR), preceded by a
// date line when the day changed. Returns 0, or -1 for a message longer than
// kLogMaxMessage ("Logs too long,can not save!").
int log_debug(const char *file, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int log_error(const char *file, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int log_warning(const char *file, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Short forms that fill in the file, function and line.
constexpr const char *log_base_name(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/')
            base = p + 1;
    return base;
}
// The name a source's lines carry: its file name, unless the source defines
// the macro LOG_SOURCE_NAME (a source whose file was renamed keeps the name
// its log lines have always shown). Read where each line is logged, not
// where this header is included: where the macro is not defined, the name
// means the constant below, which says "no name of its own".
#pragma push_macro("LOG_SOURCE_NAME")
#undef LOG_SOURCE_NAME
inline constexpr const char *LOG_SOURCE_NAME = nullptr;
#pragma pop_macro("LOG_SOURCE_NAME")
constexpr const char *log_name_of(const char *own, const char *path) { return own ? own : log_base_name(path); }
#define LOG_FILE_NAME log_name_of(LOG_SOURCE_NAME, __FILE__)
#define LOGD(...) log_debug(LOG_FILE_NAME, __FUNCTION__, __LINE__, __VA_ARGS__)
#define LOGE(...) log_error(LOG_FILE_NAME, __FUNCTION__, __LINE__, __VA_ARGS__)
#define LOGW(...) log_warning(LOG_FILE_NAME, __FUNCTION__, __LINE__, __VA_ARGS__)

// Start and stop of the log (creates /mnt/appslog; the stop flushes).
int log_init();
void log_deinit();

// The log-save switch: 1 keeps the lines in the buffer for the log file.
int log_get_save();
void log_set_save(int on);

// Appends the pending buffer to the log file when the log folder's file
// system has more than 4 MB free. Returns 0, -1 when nothing could be written.
int log_flush();

// Log types (the "process_id" of the log API).
enum LogType { LOG_TYPE_VIDCORE = 0, LOG_TYPE_WEBSVC = 1, LOG_TYPE_ONVIFD = 2, LOG_TYPE_HDMIINPUT = 3 };
// Full path of a log file below /mnt/appslog/ ("" for an unknown type).
std::string log_file_path(int type);
// "files/appslog/<file name>" ("" for an unknown type).
std::string log_download_path(int type);
// Removes every file of /mnt/appslog while saving is off (0); -1 while on.
int log_remove_files();

// The buffer as it stands (tests and the flush).
std::string log_buffer_snapshot();
void log_buffer_clear();

// Auxiliary operator log (/mnt/appslog/MERUDAX_LOG.log).
int log_file_open();
void log_file_close();
bool log_file_is_open();
// "<hh:mm:ss>msg" on stdout and, while open, in the auxiliary file; a line
// holds at most 1023 bytes, and a longer message is cut at that length.
void log_file_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The text as it is, on stdout and in the auxiliary file.
void log_file_print(const char *text);
