// The rugged edition's settings file, MERUDAX_SETTINGS.cfg, on the SD card
// and the USB disk: read into a RuggedCNF record, written back with its
// comments, compared with the settings in force and mirrored in
// hardware.json's "rugged_cfg" object.
//
// The file comes on a card the user wrote on some other computer, so its
// name may be anything, a link included: a link is never read, and the file
// is replaced through a temporary file and a rename, never written through.
#include "system.h"

#include "../board/board.h"
#include "framework.h"
#include "hostroot.h"
#include "log.h"
#include "mount_seam.h"
#include "product_config.h"
#include "utils.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <iniparser.h>
}

namespace {

// Device paths, not yet mapped to the host root: readable_file and copy_settings_file want them
// passed through fs_path first, while RuggedIniToCNF and RuggedCNFToIni map the path themselves
// and must get the plain one.
const char kSdFile[] = "/mnt/sdcard/MERUDAX_SETTINGS.cfg";
const char kUsbFile[] = "/mnt/USB1/MERUDAX_SETTINGS.cfg";

// One int setting: where it lives in the file and in rugged_cfg, what the
// comparison takes over, whether a user-mode file sets it, and its line.
struct IntKey {
    // The rows of one section must stand together in kKeys: RuggedCNFToIni and RuggedCNFPrint
    // write a new section header whenever this text differs from the row before.
    const char *section; // INI and JSON section
    const char *key;     // INI key
    const char *field;   // record field, the JSON key
    int RuggedCNF::*member;
    // Checked by accepted, so only when DiffRuggedCfg compares two records. Reading the file or
    // the JSON stores the number as it stands, in range or not.
    int lo, hi; // accepted range (video_mode: its four modes)
    // Read by RuggedIniToCNF alone. DiffRuggedCfg and SetJSONFileParam each name the same three
    // members in a list of their own, so a change of this flag has to be made there too.
    bool user;
    // Used as the snprintf format with one int argument: it needs exactly one "%d", a closing
    // newline, and no more than 255 characters once filled in.
    const char *line; // the file's line, "%d" the value
};

#define COL "          "
// The one table behind reading, writing, comparing, printing and the JSON mirror; a new int
// setting is a new row here. The first rows must be those of "sys", since RuggedCNFToIni has
// already written the "[sys]" header when it starts on them. "factory" and the two time-zone keys
// are not rows: the first decides which rows count, the others are handled in both modes.
const IntKey kKeys[] = {
    {"sys", "Time_Date_On_Screen_Display", "time_show", &RuggedCNF::time_show, 0, 1, true,
     "Time_Date_On_Screen_Display    = %d" COL ";0:close, 1:show\n"},
    {"sys", "Beep_Enable", "beepenable", &RuggedCNF::beepenable, 0, 1, false,
     "Beep_Enable                    = %d" COL ";0:disable, 1:enable\n"},
    {"sys", "USB_SHUTDOWN_REC_MODE", "usbShutdownRecMode", &RuggedCNF::usbShutdownRecMode, 0, 1, false,
     "USB_SHUTDOWN_REC_MODE          = %d" COL ";usb record time as sdcard, 0:disable(default), 1:enable\n"},
    {"sys", "SHUTDOWN_TIMER_ADJ_EN", "shutdownTimeEn", &RuggedCNF::shutdownTimeEn, 0, 1, false,
     "SHUTDOWN_TIMER_ADJ_EN          = %d" COL
     ";shutdown recording timer configurable, 0:disable(default,30s), 1:enable\n"},
    {"sys", "SHUTDOWN_REC_TIME", "shutdownRecTime", &RuggedCNF::shutdownRecTime, 10, 60, false,
     "SHUTDOWN_REC_TIME              = %d" COL ";Values allowed are 10 to 60 (seconds).\n"},
    {"sys", "LOG_input_Status", "logInputStatus", &RuggedCNF::logInputStatus, 0, 1, false,
     "LOG_input_Status               = %d" COL ";Log the key press status to the log. 0:disable, 1:enable\n"},
    {"video", "video_mode", "video_mode", &RuggedCNF::video_mode, 1, 7, false,
     "video_mode                     = %d" COL ";video, 1:720P60, 2:1080P60, 5:2560x1440 p30,7:3840x2160 p30\n"},
    {"video", "payload_type", "payload_type", &RuggedCNF::payload_type, 0, 1, false,
     "payload_type                   = %d" COL ";0:H264,1:H265\n"},
    {"video", "hdmi_osd_en", "hdmi_osd_en", &RuggedCNF::hdmi_osd_en, 0, 1, false,
     "hdmi_osd_en                    = %d" COL ";0:disable(default), 1:enable\n"},
    {"video", "flicker_mode", "flicker_mode", &RuggedCNF::flicker_mode, 0, 3, false,
     "flicker_mode                   = %d" COL ";0:disable(default), 1:50, 2:60, 3:auto\n"},
    {"audio", "volume", "volume", &RuggedCNF::volume, 0, 45, false,
     "volume                         = %d" COL ";mic volume, [0,45]\n"},
    {"audio", "USB_AUDIO_MODE", "usbAudioMode", &RuggedCNF::usbAudioMode, 0, 1, false,
     "USB_AUDIO_MODE                 = %d" COL
     ";0:disable(default), 1:ambient and external audio both record on udisk\n"},
    {"GPS", "GPS_Position_On_Screen_Display", "gps_show", &RuggedCNF::gps_show, 0, 1, true,
     "GPS_Position_On_Screen_Display = %d" COL ";0:close, 1:show\n"},
    {"GPS", "GPS_Altitude_OSD_Units", "gpsOsdHeightUnit", &RuggedCNF::gpsOsdHeightUnit, 0, 1, true,
     "GPS_Altitude_OSD_Units         = %d" COL ";0 = meters, 1 = feet  Default = Feet\n"},
    {"GPS", "gps_rate", "gps_rate", &RuggedCNF::gps_rate, 0, 2, false,
     "gps_rate                       = %d \t        ;gps rate, 0:1Hz, 1:5Hz, 2:10Hz\n"},
    {"GPS", "SNAPWAY_EN", "snapwayEn", &RuggedCNF::snapwayEn, 0, 1, false,
     "SNAPWAY_EN                     = %d" COL ";0:disable(default), 1:save snapshot and waypoint\n"},
    {"IMU", "imu_show", "imu_show", &RuggedCNF::imu_show, 0, 1, false,
     "imu_show                       = %d \t        ;imu switch, 0:close, 1:show; IMU_Position_On_Screen_Display\n"},
    {"IMU", "imu_rate", "imu_rate", &RuggedCNF::imu_rate, 0, 2, false,
     "imu_rate                       = %d \t        ;imu rate, 0:1Hz, 1:5Hz, 2:10Hz\n"},
    {"IMU", "IMU_REC_MODE", "imu_rec_mode", &RuggedCNF::imu_rec_mode, 0, 1, false,
     "IMU_REC_MODE                   = %d" COL ";imu save to udisk, 0:disable(default), 1:imu save to udisk\n"},
};
#undef COL

// The sections GetJSONFileParam looks into for the rows of kKeys. A section used in the table but
// absent here would be written to hardware.json and never read back.
const char *const kSections[] = {"sys", "video", "audio", "GPS", "IMU"};

// Decides whether DiffRuggedCfg may take a value over; a refused one leaves the setting in force
// as it was.
bool accepted(const IntKey &k, int v) {
    // The modes have gaps, so the row's 1 to 7 is not enough: 3, 4 and 6 lie inside it and are
    // refused.
    if (k.member == &RuggedCNF::video_mode)
        return v == 1 || v == 2 || v == 5 || v == 7;
    // Both ends count: for SHUTDOWN_REC_TIME 10 and 60 are taken, 9 and 61 are not.
    return v >= k.lo && v <= k.hi;
}

// iniparser addresses a value as "section:key", for example "GPS:gps_rate".
std::string ini_name(const char *section, const char *key) { return std::string(section) + ":" + key; }

// Readable means a plain file here: a link or anything else at the name is
// treated as no file.
bool readable_file(const std::string &path) {
    struct stat st;
    // lstat looks at the name itself, where stat would follow a link and report the file behind
    // it.
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// The device copied one card's file over the other's with "cp -arf"; here
// the bytes are read without following a link and replace the destination
// through a temporary file, so a link at either name reaches nothing.
int copy_settings_file(const std::string &from, const std::string &to) {
    // O_NOFOLLOW makes the open fail when the name is a link, even if it became one after
    // readable_file looked at it.
    int fd = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "copy %s: %s\n", from.c_str(), strerror(errno));
        return -1;
    }
    struct stat st;
    std::string data;
    // Asked of the open descriptor, so the file checked is the very one that is read below.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[4096];
    while (ok) {
        // A read cut short by a signal is repeated. 0 is the end of the file and the only good way
        // out of the loop; a negative result clears ok, so half a file never replaces the
        // destination.
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // The destination is touched only now, with the whole content in memory.
    if (!ok || write_file_atomic(to, data) != 0) {
        fprintf(stderr, "copy %s to %s: %s\n", from.c_str(), to.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

// Cuts to size - 1 characters and terminates; a null source gives an empty text.
void copy_text(char *dst, size_t size, const char *src) {
    snprintf(dst, size, "%s", src ? src : "");
}

// Unlike isspace, this takes a negative char and does not depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A text of nothing but blanks comes back empty: b runs up to e, and the second loop has nothing
// left to do.
std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b]))
        ++b;
    while (e > b && is_space(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Strips blanks and any number of surrounding quote pairs, so `" "+09:30" "` becomes +09:30.
// RuggedCNFToIni puts its own quotes round the text, so quotes kept here would gather with each
// rewrite, and RuggedUtcOffsetParse does not match a quoted text.
void normalise_offset(RuggedCNF *cnf) {
    std::string s(cnf->Standard_UTC_Offset, strnlen(cnf->Standard_UTC_Offset, 49));
    s = trimmed(s);
    // At least two characters are needed for a pair: a lone quote is both front and back, and
    // size() - 2 would wrap round. A bare pair becomes the empty text and ends the loop.
    while (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = trimmed(s.substr(1, s.size() - 2));
    copy_text(cnf->Standard_UTC_Offset, sizeof cnf->Standard_UTC_Offset, s.c_str());
}

// The changes' log lines, written by DiffRuggedCfg in the order taken.
using Changes = std::vector<std::string>;

// `to` refers to a field of *cur. The flag cur->changed is only ever raised here, so a caller who
// wants to know about this comparison alone must clear it first, as
// CheckRuggedUSBConfigIsNeedUpdata does.
void take_int(const char *key, int from, int &to, bool ok, RuggedCNF *cur, Changes *changes) {
    if (!ok || from == to)
        return;
    to = from;
    cur->changed = 1;
    char line[160];
    snprintf(line, sizeof line, "MERUDAX_SETTINGS CHANGED: %s = %d \n", key, from);
    changes->push_back(line);
}

// Compares the texts, not the offsets they mean: "8" against "+08:00" counts as a change though
// both are 28800 seconds. Only the text is copied; utc_offset_seconds stays old until
// RuggedUtcOffsetParse runs on the record.
void take_offset(RuggedCNF *fresh, RuggedCNF *cur, Changes *changes) {
    if (strncmp(fresh->Standard_UTC_Offset, cur->Standard_UTC_Offset, 49) == 0)
        return;
    snprintf(cur->Standard_UTC_Offset, sizeof cur->Standard_UTC_Offset, "%.49s", fresh->Standard_UTC_Offset);
    cur->changed = 1;
    char line[160];
    snprintf(line, sizeof line, "MERUDAX_SETTINGS CHANGED: Standard_UTC_Offset = %s \n", cur->Standard_UTC_Offset);
    changes->push_back(line);
}

// Finds the row by its member pointer. The last return only satisfies the signature for members
// that have a row; a member without one would be treated as time_show.
const IntKey &key_of(int RuggedCNF::*member) {
    for (const IntKey &k : kKeys)
        if (k.member == member)
            return k;
    return kKeys[0];
}

// Leaves *out alone when the key is missing or holds anything but an integer (5.0 is not one), so
// the callers ignore the result and the record keeps its earlier value.
bool json_int_at(const Json &sec, const char *key, int *out) {
    auto it = sec.find(key);
    if (it == sec.end() || !it->is_number_integer())
        return false;
    *out = it->get<int>();
    return true;
}

// Whether this start's files changed the settings in force.
std::atomic<bool> g_updated_by_file{false};

} // namespace

// 0 means mounted and -1 not, so a caller compares with 0 rather than testing for truth. A mount
// table that cannot be read counts as not mounted.
int is_path_mounted(const char *path) {
    std::vector<MountEntry> entries;
    if (!path || !mount_table_read(&entries))
        return -1;
    const size_t n = strlen(path);
    for (const MountEntry &e : entries)
        if (e.target.compare(0, n, path) == 0)
            return 0;
    return -1;
}

// Builds the whole file anew from the record, so comments and keys the user added are gone
// afterwards. It also changes the record: the offset text is normalised in place.
int RuggedCNFToIni(const char *path, RuggedCNF *cnf) {
    printf("RuggedCNFToIni save :%s\n", path);
    normalise_offset(cnf);
    std::string text = ";MERUDAX SETTINGS\n\n[sys]\n";
    char line[256];
    // Written by hand as the first line of [sys], as "factory" has no row in kKeys.
    snprintf(line, sizeof line,
             "factory                        = %d          ;update factory params, 0:disable,1: enable\n",
             cnf->factory);
    text += line;
    const char *section = "sys";
    for (const IntKey &k : kKeys) {
        // A header is due only where the section changes; starting from "sys" keeps a second
        // "[sys]" from being written.
        if (strcmp(section, k.section) != 0) {
            section = k.section;
            text += std::string("[") + section + "]\n";
        }
        snprintf(line, sizeof line, k.line, cnf->*k.member);
        text += line;
    }
    text += "[Peripheral]\n";
    // The fixed part of this line is under 200 characters, so an offset of the full 49 still fits
    // the 256 of the buffer and the newline is kept.
    snprintf(line, sizeof line,
             "Standard_UTC_Offset            = \"%s\"\t;timeZone, [-14, 14], \"HH:MM\" = minute DST set; like : "
             "Standard_UTC_Offset = -8;Standard_UTC_Offset = 0;Standard_UTC_Offset = \"+09:30\";other is invalid\n",
             cnf->Standard_UTC_Offset);
    text += line;
    snprintf(line, sizeof line, "Daylight_Saving_Time           = %d          ;0 = no, 1 = yes; other is invalid\n",
             cnf->Daylight_Saving_Time);
    text += line;
    if (write_file_atomic(fs_path(path), text) != 0) {
        perror("fopen");
        return -1;
    }
    return 0;
}

// Overwrites the record with what the file gives and returns the number of sections, or -1 with
// the record untouched when there is no readable file. Each look-up passes the record's present
// value as the default, so a key the file lacks keeps it.
int RuggedIniToCNF(const char *path, RuggedCNF *cnf, int rewrite) {
    const std::string file = path ? fs_path(path) : std::string();
    dictionary *d = cnf && readable_file(file) ? iniparser_load(file.c_str()) : nullptr;
    if (!d) {
        fprintf(stderr, "cannot parse file\n");
        return -1;
    }
    // Read before the rows because it decides which of them count.
    cnf->factory = iniparser_getint(d, "sys:factory", cnf->factory);
    // With factory other than 1 only the rows marked as user settings are read: a Beep_Enable line
    // in such a file has no effect.
    for (const IntKey &k : kKeys)
        if (cnf->factory == 1 || k.user)
            cnf->*k.member = iniparser_getint(d, ini_name(k.section, k.key).c_str(), cnf->*k.member);
    // For a missing key iniparser_getstring hands back the default pointer itself. Comparing
    // pointers spots that and avoids copying the array onto itself with snprintf, which is
    // undefined.
    const char *offset = iniparser_getstring(d, "Peripheral:Standard_UTC_Offset", cnf->Standard_UTC_Offset);
    if (offset != cnf->Standard_UTC_Offset)
        snprintf(cnf->Standard_UTC_Offset, sizeof cnf->Standard_UTC_Offset, "%.49s", offset ? offset : "");
    cnf->Daylight_Saving_Time = iniparser_getint(d, "Peripheral:Daylight_Saving_Time", cnf->Daylight_Saving_Time);
    const int sections = iniparser_getnsec(d);
    // Rewriting adds the keys the file lacked, with the values the record holds. Callers that only
    // want to look at the file pass 0.
    if (cnf->factory == 1 && rewrite == 1)
        RuggedCNFToIni(path, cnf);
    // Needs the offset text and the daylight flag both read, and comes after the rewrite because
    // that may have normalised the text.
    RuggedUtcOffsetParse(cnf);
    // `offset` may point into the dictionary, so its text had to be copied before this.
    iniparser_freedict(d);
    RuggedCNFPrint(cnf);
    return sections;
}

// Settles which file wins: a USB file is copied over the card's when the card is mounted, then the
// card's file is read, and the USB file is read directly only when the card has none. With neither
// file it returns 0 and leaves `changed` alone.
int RuggedCNFLoad(RuggedCNF *cnf) {
    if (!cnf)
        return -1;
    const bool usb = readable_file(fs_path(kUsbFile));
    // Without the mount check the copy could land in the bare mount folder instead of on a card.
    if (is_path_mounted("/mnt/sdcard") == 0 && usb)
        copy_settings_file(fs_path(kUsbFile), fs_path(kSdFile));
    // Looked at after the copy, so a file that has just come from the USB disk counts as the
    // card's.
    if (!readable_file(fs_path(kSdFile))) {
        if (!usb)
            return 0;
        RuggedIniToCNF(kUsbFile, cnf, 1);
        // Here `changed` says that a file was found, not that a value differs; rugged_cnf_start
        // makes the comparison afterwards.
        cnf->changed = 1;
        return 0;
    }
    RuggedIniToCNF(kSdFile, cnf, 1);
    cnf->changed = 1;
    // The card's file may have been rewritten while it was read, so copying it back leaves both
    // disks with the same text.
    if (readable_file(fs_path(kUsbFile)))
        copy_settings_file(fs_path(kSdFile), fs_path(kUsbFile));
    return 0;
}

// Moves differing, accepted values from fresh into cur. The return value tells only about null
// arguments; whether something changed is in cur->changed. `factory` itself is not compared or
// copied.
int DiffRuggedCfg(RuggedCNF *fresh, RuggedCNF *cur, int quiet) {
    if (!fresh || !cur)
        return -1;
    Changes changes;
    auto take = [&](const IntKey &k) {
        take_int(k.key, fresh->*k.member, cur->*k.member, accepted(k, fresh->*k.member), cur, &changes);
    };
    auto take_dst = [&] {
        const int v = fresh->Daylight_Saving_Time;
        take_int("Daylight_Saving_Time", v, cur->Daylight_Saving_Time, v == 0 || v == 1, cur, &changes);
    };
    // In user mode the other values of `fresh` were not read from the file, so comparing them
    // would bring in whatever the record held before.
    if (fresh->factory != 1) {
        for (int RuggedCNF::*m : {&RuggedCNF::time_show, &RuggedCNF::gps_show, &RuggedCNF::gpsOsdHeightUnit})
            take(key_of(m));
        take_dst();
    } else {
        for (const IntKey &k : kKeys)
            take(k);
        take_dst();
    }
    // A user-mode file carries both time-zone keys, as it is read: the
    // offset is compared in either mode.
    take_offset(fresh, cur, &changes);
    // `quiet` drops only the log lines; the values are taken over either way.
    if (!quiet)
        for (const std::string &line : changes) {
            log_file_printf("%s", line.c_str());
            LOGE("%s", line.c_str());
        }
    return 0;
}

// Merges into the object: keys not named here stay, which in user mode keeps the factory settings
// stored earlier.
void SetJSONFileParam(Json &rugged_cfg, const RuggedCNF *cnf) {
    if (!cnf)
        return;
    if (!rugged_cfg.is_object())
        rugged_cfg = Json::object();
    // A section that is missing or not an object is replaced by an empty one, so the assignments
    // by key below cannot meet a wrong type.
    auto section = [&](const char *name) -> Json & {
        Json &s = rugged_cfg[name];
        if (!s.is_object())
            s = Json::object();
        return s;
    };
    if (cnf->factory == 1) {
        LOGE("factory = 1,,,, update all \n");
        for (const IntKey &k : kKeys)
            section(k.section)[k.field] = cnf->*k.member;
        // Neither of these two has a key in the settings file; they come from the record as
        // GetJSONFileParam filled it.
        Json &osd = section("OSD");
        osd["logo"] = cnf->logo;
        osd["fb_str"] = std::string(cnf->fb_str, strnlen(cnf->fb_str, sizeof cnf->fb_str));
    } else {
        LOGE("factory = 0,,,, update user setting... \n");
        for (int RuggedCNF::*m : {&RuggedCNF::time_show, &RuggedCNF::gps_show, &RuggedCNF::gpsOsdHeightUnit}) {
            const IntKey &k = key_of(m);
            section(k.section)[k.field] = cnf->*m;
        }
    }
    // Both time-zone keys in either mode: the pair means one offset.
    Json &per = section("Peripheral");
    per["Standard_UTC_Offset"] =
        std::string(cnf->Standard_UTC_Offset, strnlen(cnf->Standard_UTC_Offset, sizeof cnf->Standard_UTC_Offset));
    per["Daylight_Saving_Time"] = cnf->Daylight_Saving_Time;
}

// The way back from SetJSONFileParam: sections and keys that are missing or of the wrong type
// leave the record's values, and no range is checked.
void GetJSONFileParam(const Json &rugged_cfg, RuggedCNF *cnf) {
    if (!cnf || !rugged_cfg.is_object())
        return;
    for (const char *name : kSections) {
        auto sec = rugged_cfg.find(name);
        if (sec == rugged_cfg.end() || !sec->is_object())
            continue;
        for (const IntKey &k : kKeys)
            if (strcmp(k.section, name) == 0)
                json_int_at(*sec, k.field, &(cnf->*k.member));
    }
    auto per = rugged_cfg.find("Peripheral");
    if (per != rugged_cfg.end() && per->is_object()) {
        auto off = per->find("Standard_UTC_Offset");
        if (off != per->end() && off->is_string())
            snprintf(cnf->Standard_UTC_Offset, sizeof cnf->Standard_UTC_Offset, "%.48s",
                     off->get_ref<const std::string &>().c_str());
        json_int_at(*per, "Daylight_Saving_Time", &cnf->Daylight_Saving_Time);
    }
    auto osd = rugged_cfg.find("OSD");
    if (osd != rugged_cfg.end() && osd->is_object()) {
        json_int_at(*osd, "logo", &cnf->logo);
        auto fb = osd->find("fb_str");
        // The fallback text applies only when an "OSD" object exists; without one fb_str stays as
        // it was.
        const std::string text = fb != osd->end() && fb->is_string() ? fb->get<std::string>() : "rugged01";
        snprintf(cnf->fb_str, sizeof cnf->fb_str, "%.48s", text.c_str());
    }
    // Last, because it combines the offset text with the daylight flag, both just read.
    RuggedUtcOffsetParse(cnf);
}

// Derives utc_offset_seconds from the text and the daylight flag. "+09:30" gives 9 * 3600 + 30 *
// 60 = 34200; a text that does not match, or hours above 14, leaves 0. The offset must be free of
// quotes and blanks.
void RuggedUtcOffsetParse(RuggedCNF *cnf) {
    if (!cnf)
        return;
    cnf->utc_offset_seconds = 0;
    const std::string text(cnf->Standard_UTC_Offset,
                           strnlen(cnf->Standard_UTC_Offset, sizeof cnf->Standard_UTC_Offset));
    bool valid = text == "0";
    if (!valid) {
        // Group 1 is the sign, 2 the hours, 3 the minutes; the colon's group is not captured.
        // Being static, the expression is compiled once.
        static const std::regex re("^([+-]?)(\\d{1,2})(?::([0-5]\\d))?$", std::regex::ECMAScript);
        std::smatch m;
        if (std::regex_match(text, m, re)) {
            // stoi cannot throw here, as the match leaves one or two digits.
            const int hours = std::stoi(m[2].str());
            const int minutes = m[3].matched ? std::stoi(m[3].str()) : 0;
            if (hours <= 14) {
                valid = true;
                int secs = hours * 3600 + minutes * 60;
                if (m[1].str() == "-")
                    secs = -secs;
                // Added after the sign is applied, so summer time moves east on both sides of UTC:
                // "-8" gives -28800 + 3600 = -25200.
                if (cnf->Daylight_Saving_Time == 1)
                    secs += 3600;
                cnf->utc_offset_seconds = secs;
            }
        }
    }
    printf("    Standard_UTC_Offset: %s (valid: %s)\n", text.c_str(), valid ? "yes" : "no");
    printf("    Daylight_Saving_Time: %d\n", cnf->Daylight_Saving_Time);
}

void RuggedCNFPrint(const RuggedCNF *cnf) {
    if (!cnf) {
        printf("cnf is NULL\n");
        return;
    }
    printf("RuggedCNF Start:\n[sys]:\n");
    printf("    factory: %d\n", cnf->factory);
    const char *section = "sys";
    for (const IntKey &k : kKeys) {
        if (strcmp(section, k.section) != 0) {
            section = k.section;
            printf("[%s]:\n", section);
        }
        printf("    %s: %d\n", k.field, cnf->*k.member);
    }
    printf("[Peripheral]:\n");
    printf("    Standard_UTC_Offset: %s\n", cnf->Standard_UTC_Offset);
    printf("    Daylight_Saving_Time: %d\n", cnf->Daylight_Saving_Time);
    printf("RuggedCNF End\n");
}

// Tells whether the USB disk's file would change the settings last read from a file. The file is
// not rewritten, and nothing in cfg is altered.
bool CheckRuggedUSBConfigIsNeedUpdata(ProductConfig *cfg) {
    if (!cfg)
        return false;
    RuggedCNF fresh;
    if (RuggedIniToCNF(kUsbFile, &fresh, 0) < 0)
        return false;
    // DiffRuggedCfg writes into its second argument, so it gets a copy; its `changed` is cleared
    // because RuggedCNFLoad left it at 1 when a file was found.
    RuggedCNF known = cfg->rugged_file_cfg;
    known.changed = 0;
    DiffRuggedCfg(&fresh, &known, 0);
    return known.changed != 0;
}

// Takes the settings in force from hardware.json, lays the card's or disk's file over them, and
// saves only if that made a difference.
int rugged_cnf_start(Framework &fw) {
    ProductConfig &cfg = product_config();
    RuggedCNF &file = cfg.rugged_file_cfg;
    RuggedCNF &cur = cfg.rugged_cur_cfg;
    ConfigDocument &hw = fw.document(DOC_HARDWARE);
    // Held from the first read to the save, so no other holder of the guard sees or changes a
    // half-merged document.
    std::lock_guard<std::recursive_mutex> lk(hw.guard);
    Json &doc = hw.doc;
    if (!doc.is_object())
        return -1;
    auto has_cfg = [&doc] {
        auto it = doc.find("rugged_cfg");
        return it != doc.end() && it->is_object();
    };
    // Noted now because SetJSONFileParam below creates the object.
    const bool had_cfg = has_cfg();
    if (had_cfg)
        GetJSONFileParam(doc["rugged_cfg"], &cur);
    RuggedCNFLoad(&file);
    if (file.changed) {
        LOGD("Rugged config is updated by SD/USB, need to save and reboot! \n");
        // Without a stored object the save is forced, so hardware.json gets its "rugged_cfg" even
        // if the file matches the values in force.
        if (!had_cfg)
            cur.changed = 1;
        DiffRuggedCfg(&file, &cur, 0);
        if (cur.changed) {
            LOGD("Rugged config is updated, need to save and reboot! \n");
            // Must precede SetJSONFileParam, which chooses by it between all the keys and the
            // user's; DiffRuggedCfg does not carry it over.
            cur.factory = file.factory;
            SetJSONFileParam(doc["rugged_cfg"], &cur);
            fw.save_setup(DOC_HARDWARE);
            g_updated_by_file = true;
        }
    }
    // Read again because the comparison took over only the offset text and the daylight flag; this
    // recomputes utc_offset_seconds from them.
    if (has_cfg())
        GetJSONFileParam(doc["rugged_cfg"], &cur);
    return 0;
}

int rugged_status_led(Framework &) {
    // exchange reads and clears the flag in one step, so one update lights the LED once however
    // often this is called.
    if (g_updated_by_file.exchange(false))
        PanelLED_set_level(1, 1);
    return 0;
}
