// The rugged edition's settings file on a private root: reading in user and
// factory mode, the comparison's accepted values, the offset, the written
// file byte for byte, links at the file's name, the SD and USB copies, the
// USB check and the start-up's hardware.json.
#include "framework.h"
#include "framework_root.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"
#include "system.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <iniparser.h>
}

namespace {

// Device paths, as the product functions take them. A test that touches the file itself must wrap
// them in fs_path, or it would reach the host's own /mnt.
const char kSd[] = "/mnt/sdcard/MERUDAX_SETTINGS.cfg";
const char kUsb[] = "/mnt/USB1/MERUDAX_SETTINGS.cfg";

// The result of read_file is dropped, so a failed read shows up only in the text the caller
// compares.
std::string rugged_read_all(const std::string &p) {
    std::string s;
    read_file(p, &s);
    return s;
}

// gtest builds a new fixture for each test, with root_ constructed before SetUp runs, so the
// folders and the mount table are made under that test's own root and no card file carries over.
class Rugged : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *d : {"/mnt/sdcard", "/mnt/USB1"})
            mkdir(fs_path(d).c_str(), 0755);
        // Starts with neither card in the mount table; a test that needs the SD card mounted
        // writes its own lines over this.
        set_mounts("");
    }
    // A failing ASSERT in a helper returns from the helper alone: the failure is recorded, but the
    // calling test runs on.
    void put(const char *device_path, const std::string &text) {
        ASSERT_EQ(write_file_atomic(fs_path(device_path), text), 0);
    }
    void set_mounts(const std::string &lines) { ASSERT_EQ(write_file_atomic(fs_path("/proc/mounts"), lines), 0); }
    TestRoot root_;
};

// The third argument asks for the file to be rewritten after reading. It is 1 for the user-mode
// file, which still keeps its bytes, and 0 for the factory one.
TEST_F(Rugged, UserModeReadsOnlyTheUserKeysAndFactoryModeReadsAll) {
    // Both readings use this one body with only the factory digit changed, so a difference in the
    // records comes from the mode. It is a printf format: a literal percent sign added here would
    // have to be doubled.
    const std::string body = "[sys]\nfactory = %d\nTime_Date_On_Screen_Display = 0\nBeep_Enable = 0\n"
                             "SHUTDOWN_REC_TIME = 45\n[video]\nvideo_mode = 2\n[GPS]\n"
                             "GPS_Position_On_Screen_Display = 0\nGPS_Altitude_OSD_Units = 0\n"
                             "[Peripheral]\nStandard_UTC_Offset = \"+09:30\"\nDaylight_Saving_Time = 1\n";
    char text[512];
    snprintf(text, sizeof text, body.c_str(), 0);
    put(kSd, text);
    RuggedCNF user;
    // The result is the number of sections in the file, here sys, video, GPS and Peripheral, and
    // not the number of keys taken: user mode also returns 4.
    EXPECT_EQ(RuggedIniToCNF(kSd, &user, 1), 4);
    EXPECT_EQ(user.time_show, 0);
    EXPECT_EQ(user.gps_show, 0);
    EXPECT_EQ(user.gpsOsdHeightUnit, 0);
    EXPECT_EQ(user.beepenable, 1); // not read in user mode
    EXPECT_EQ(user.shutdownRecTime, 30);
    EXPECT_EQ(user.video_mode, 7);
    EXPECT_STREQ(user.Standard_UTC_Offset, "+09:30");
    // 9 h 30 min is 34200 s, and the daylight-saving hour adds 3600.
    EXPECT_EQ(user.utc_offset_seconds, 37800);
    EXPECT_EQ(rugged_read_all(fs_path(kSd)), text) << "a user-mode file is not rewritten";

    snprintf(text, sizeof text, body.c_str(), 1);
    put(kSd, text);
    // A new record, so that no value from the user-mode reading can pass for one read now.
    RuggedCNF factory;
    EXPECT_EQ(RuggedIniToCNF(kSd, &factory, 0), 4);
    EXPECT_EQ(factory.beepenable, 0);
    EXPECT_EQ(factory.shutdownRecTime, 45);
    EXPECT_EQ(factory.video_mode, 2);
    EXPECT_EQ(factory.volume, 45) << "a missing key keeps the record's value";
    EXPECT_EQ(rugged_read_all(fs_path(kSd)), text) << "no rewrite unless asked";
}

TEST_F(Rugged, BadFilesLeaveTheRecordAlone) {
    RuggedCNF cnf;
    // 5 is neither the default 7 nor the 1 in the linked file. The same record goes through the
    // failing calls, so the checks at the end cover them all.
    cnf.video_mode = 5;
    EXPECT_EQ(RuggedIniToCNF(kSd, &cnf, 1), -1) << "missing";
    // The section header has no closing bracket, which makes the parser reject the file as a
    // whole.
    put(kSd, "[sys\nfactory = 1\n");
    EXPECT_EQ(RuggedIniToCNF(kSd, &cnf, 1), -1) << "does not parse";
    EXPECT_EQ(RuggedIniToCNF(kSd, nullptr, 1), -1);
    // A link at the name is not followed, whatever it points at.
    put("/mnt/secret.cfg", "[sys]\nfactory = 1\n[video]\nvideo_mode = 1\n");
    // symlink fails when the name exists, so the broken file has to go first.
    unlink(fs_path(kSd).c_str());
    // The link's target would parse and holds factory = 1, so -1 here comes from the link and not
    // from the content.
    ASSERT_EQ(symlink(fs_path("/mnt/secret.cfg").c_str(), fs_path(kSd).c_str()), 0);
    EXPECT_EQ(RuggedIniToCNF(kSd, &cnf, 1), -1);
    EXPECT_EQ(cnf.video_mode, 5);
    EXPECT_EQ(cnf.factory, 0);
}

// DiffRuggedCfg compares the first record with the second, copies accepted differences into the
// second and sets its changed flag. The last argument is 0 for factory mode and 1 for user mode.
TEST_F(Rugged, TheComparisonTakesAcceptedValuesOnly) {
    struct Case {
        const char *name;
        void (*set)(RuggedCNF &);
        bool taken;
        const char *log; // the change's log line, "" for none
    };
    // Each row changes one field of a default record. The refused values lie outside what the key
    // allows: 5 is below the 10 to 60 seconds, 46 is above volume 45, and 3 and 4 are no video
    // modes. The space after the number in the log texts keeps "video_mode = 1 " from matching 10
    // or more.
    const Case cases[] = {
        {"rec time 5", [](RuggedCNF &c) { c.shutdownRecTime = 5; }, false, ""},
        {"rec time 45", [](RuggedCNF &c) { c.shutdownRecTime = 45; }, true,
         "MERUDAX_SETTINGS CHANGED: SHUTDOWN_REC_TIME = 45 \n"},
        {"video 3", [](RuggedCNF &c) { c.video_mode = 3; }, false, ""},
        {"video 4", [](RuggedCNF &c) { c.video_mode = 4; }, false, ""},
        {"video 1", [](RuggedCNF &c) { c.video_mode = 1; }, true, "video_mode = 1 "},
        {"video 2", [](RuggedCNF &c) { c.video_mode = 2; }, true, "video_mode = 2 "},
        {"video 5", [](RuggedCNF &c) { c.video_mode = 5; }, true, "video_mode = 5 "},
        {"volume 46", [](RuggedCNF &c) { c.volume = 46; }, false, ""},
        {"flicker 3", [](RuggedCNF &c) { c.flicker_mode = 3; }, true, "flicker_mode = 3 "},
        {"dst 2", [](RuggedCNF &c) { c.Daylight_Saving_Time = 2; }, false, ""},
        {"offset", [](RuggedCNF &c) { strcpy(c.Standard_UTC_Offset, "-8"); }, true,
         "MERUDAX_SETTINGS CHANGED: Standard_UTC_Offset = -8 \n"},
        {"same", [](RuggedCNF &) {}, false, ""},
    };
    // The log switch is shared by the whole test program, so its old value is put back at the end.
    // The checks in between are EXPECTs, which do not return early and skip that.
    const int saving = log_get_save();
    log_set_save(1);
    for (const Case &c : cases) {
        RuggedCNF fresh, cur;
        // factory differs from cur in every row, including "same", so this also shows that a
        // difference in factory alone does not set changed.
        fresh.factory = 1;
        c.set(fresh);
        // Without this, a line logged by an earlier row could satisfy the search.
        log_buffer_clear();
        EXPECT_EQ(DiffRuggedCfg(&fresh, &cur, 0), 0);
        EXPECT_EQ(cur.changed != 0, c.taken) << c.name;
        if (*c.log) {
            EXPECT_NE(log_buffer_snapshot().find(c.log), std::string::npos) << c.name;
        }
        EXPECT_EQ(cur.factory, 0) << "factory is never copied";
    }
    // User mode compares the user keys and both time-zone keys only.
    RuggedCNF fresh, cur;
    // Beep and video mode differ from cur and must stay behind, although factory mode accepts
    // video 1 in the table above.
    fresh.beepenable = 0;
    fresh.video_mode = 1;
    fresh.gps_show = 0;
    fresh.Daylight_Saving_Time = 1;
    strcpy(fresh.Standard_UTC_Offset, "+2");
    // Saving is still on, so an empty search below means that user mode logged nothing, not that
    // the log was off.
    log_buffer_clear();
    EXPECT_EQ(DiffRuggedCfg(&fresh, &cur, 1), 0);
    EXPECT_EQ(cur.beepenable, 1);
    EXPECT_EQ(cur.video_mode, 7);
    EXPECT_EQ(cur.gps_show, 0);
    EXPECT_EQ(cur.Daylight_Saving_Time, 1);
    EXPECT_STREQ(cur.Standard_UTC_Offset, "+2");
    EXPECT_EQ(log_buffer_snapshot().find("MERUDAX_SETTINGS"), std::string::npos) << "quiet";
    EXPECT_EQ(DiffRuggedCfg(nullptr, &cur, 0), -1);
    log_set_save(saving);
}

// Text that is no valid offset gives 0, whatever the daylight-saving flag says.
TEST(RuggedOffset, SecondsEastOfUtc) {
    struct Case {
        const char *text;
        int dst;
        int seconds;
    };
    // "+09:30" is 9 * 3600 + 30 * 60 = 34200, and 37800 with daylight saving; "-14:00" with it is
    // -50400 + 3600 = -46800. A bare "0" stays 0 with the flag set, while "+0" gets the hour.
    // Hours over 14, minutes over 59, one-digit minutes and a space after the sign are invalid.
    const Case cases[] = {{"-8", 0, -28800},    {"+09:30", 0, 34200}, {"+09:30", 1, 37800}, {"0", 1, 0},
                          {"+0", 1, 3600},      {"15", 0, 0},         {"9:60", 0, 0},       {"09:3", 0, 0},
                          {"14", 0, 50400},     {"-14:00", 1, -46800}, {"", 1, 0},          {"+ 1", 0, 0}};
    for (const Case &c : cases) {
        RuggedCNF cnf;
        strcpy(cnf.Standard_UTC_Offset, c.text);
        cnf.Daylight_Saving_Time = c.dst;
        // No row expects 99, so a parser that returned without setting the field would be caught.
        cnf.utc_offset_seconds = 99;
        RuggedUtcOffsetParse(&cnf);
        EXPECT_EQ(cnf.utc_offset_seconds, c.seconds) << c.text << " dst " << c.dst;
    }
}

TEST_F(Rugged, TheWrittenFileKeepsItsLayoutAndReadsBack) {
    RuggedCNF cnf;
    cnf.factory = 1;
    cnf.shutdownRecTime = 45;
    cnf.video_mode = 5;
    cnf.gps_rate = 1;
    cnf.Daylight_Saving_Time = 1;
    // Blanks and nested quotes around the offset are stripped by the writer in the caller's record
    // too, not just in the file, as the check after the call shows.
    strcpy(cnf.Standard_UTC_Offset, "  \" \"+09:30\" \"  ");
    ASSERT_EQ(RuggedCNFToIni(kSd, &cnf), 0);
    EXPECT_STREQ(cnf.Standard_UTC_Offset, "+09:30");
    // The run of spaces after a value has a fixed length, so 45 pushes its comment one column
    // further than 0 does. The gps_rate, imu_show, imu_rate and offset lines hold a tab, which an
    // editor must not turn into spaces.
    const std::string expected =
        ";MERUDAX SETTINGS\n\n"
        "[sys]\n"
        "factory                        = 1          ;update factory params, 0:disable,1: enable\n"
        "Time_Date_On_Screen_Display    = 1          ;0:close, 1:show\n"
        "Beep_Enable                    = 1          ;0:disable, 1:enable\n"
        "USB_SHUTDOWN_REC_MODE          = 0          ;usb record time as sdcard, 0:disable(default), 1:enable\n"
        "SHUTDOWN_TIMER_ADJ_EN          = 0          ;shutdown recording timer configurable, 0:disable(default,30s), "
        "1:enable\n"
        "SHUTDOWN_REC_TIME              = 45          ;Values allowed are 10 to 60 (seconds).\n"
        "LOG_input_Status               = 0          ;Log the key press status to the log. 0:disable, 1:enable\n"
        "[video]\n"
        "video_mode                     = 5          ;video, 1:720P60, 2:1080P60, 5:2560x1440 p30,7:3840x2160 p30\n"
        "payload_type                   = 0          ;0:H264,1:H265\n"
        "hdmi_osd_en                    = 0          ;0:disable(default), 1:enable\n"
        "flicker_mode                   = 0          ;0:disable(default), 1:50, 2:60, 3:auto\n"
        "[audio]\n"
        "volume                         = 45          ;mic volume, [0,45]\n"
        "USB_AUDIO_MODE                 = 0          ;0:disable(default), 1:ambient and external audio both record "
        "on udisk\n"
        "[GPS]\n"
        "GPS_Position_On_Screen_Display = 1          ;0:close, 1:show\n"
        "GPS_Altitude_OSD_Units         = 1          ;0 = meters, 1 = feet  Default = Feet\n"
        "gps_rate                       = 1 \t        ;gps rate, 0:1Hz, 1:5Hz, 2:10Hz\n"
        "SNAPWAY_EN                     = 0          ;0:disable(default), 1:save snapshot and waypoint\n"
        "[IMU]\n"
        "imu_show                       = 1 \t        ;imu switch, 0:close, 1:show; IMU_Position_On_Screen_Display\n"
        "imu_rate                       = 2 \t        ;imu rate, 0:1Hz, 1:5Hz, 2:10Hz\n"
        "IMU_REC_MODE                   = 0          ;imu save to udisk, 0:disable(default), 1:imu save to udisk\n"
        "[Peripheral]\n"
        "Standard_UTC_Offset            = \"+09:30\"\t;timeZone, [-14, 14], \"HH:MM\" = minute DST set; like : "
        "Standard_UTC_Offset = -8;Standard_UTC_Offset = 0;Standard_UTC_Offset = \"+09:30\";other is invalid\n"
        "Daylight_Saving_Time           = 1          ;0 = no, 1 = yes; other is invalid\n";
    EXPECT_EQ(rugged_read_all(fs_path(kSd)), expected);

    // iniparser itself reads every value back, and so does the reader.
    dictionary *d = iniparser_load(fs_path(kSd).c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(iniparser_getnsec(d), 6);
    // The fallback of -1 differs from the written value, so a key that cannot be found fails the
    // check.
    EXPECT_EQ(iniparser_getint(d, "sys:SHUTDOWN_REC_TIME", -1), 45);
    EXPECT_EQ(iniparser_getint(d, "GPS:gps_rate", -1), 1);
    EXPECT_STREQ(iniparser_getstring(d, "Peripheral:Standard_UTC_Offset", ""), "+09:30");
    iniparser_freedict(d);
    RuggedCNF back;
    // Six sections this time, as audio and IMU are written too. factory = 1 in the file is what
    // lets the reader take the factory keys below.
    EXPECT_EQ(RuggedIniToCNF(kSd, &back, 0), 6);
    EXPECT_EQ(back.factory, 1);
    for (int RuggedCNF::*m : {&RuggedCNF::shutdownRecTime, &RuggedCNF::video_mode, &RuggedCNF::gps_rate,
                              &RuggedCNF::volume, &RuggedCNF::imu_rate, &RuggedCNF::Daylight_Saving_Time})
        EXPECT_EQ(back.*m, cnf.*m);
    EXPECT_EQ(back.utc_offset_seconds, 37800);
    EXPECT_STREQ(back.Standard_UTC_Offset, "+09:30");
}

TEST_F(Rugged, AFileIsReplacedNeverWrittenThroughALink) {
    put("/mnt/target", "keep\n");
    ASSERT_EQ(symlink(fs_path("/mnt/target").c_str(), fs_path(kUsb).c_str()), 0);
    RuggedCNF cnf;
    ASSERT_EQ(RuggedCNFToIni(kUsb, &cnf), 0);
    // lstat looks at the name itself; stat would follow a surviving link and report the regular
    // file behind it.
    struct stat st;
    ASSERT_EQ(lstat(fs_path(kUsb).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(rugged_read_all(fs_path("/mnt/target")), "keep\n");
    // A folder that cannot take the file: "fopen" and -1.
    EXPECT_EQ(RuggedCNFToIni("/mnt/none/MERUDAX_SETTINGS.cfg", &cnf), -1);
}

// Two loads with files present, then one with none and one with a broken file. The result is 0 in
// all four, so changed is what tells whether a file was found.
TEST_F(Rugged, TheUsbFileWinsAndBothCardsEndWithIt) {
    set_mounts("/dev/mmcblk0p1 /mnt/sdcard vfat rw 0 0\n");
    put(kSd, "[sys]\nfactory = 1\n[video]\nvideo_mode = 2\n");
    put(kUsb, "[sys]\nfactory = 1\n[video]\nvideo_mode = 5\n");
    RuggedCNF cnf;
    EXPECT_EQ(RuggedCNFLoad(&cnf), 0);
    EXPECT_EQ(cnf.changed, 1);
    EXPECT_EQ(cnf.video_mode, 5);
    const std::string sd = rugged_read_all(fs_path(kSd));
    // rfind from position 0 can match only at the start, so this asks whether the text begins with
    // the header. The input had no header.
    EXPECT_EQ(sd.rfind(";MERUDAX SETTINGS\n", 0), 0u) << "rewritten in factory mode";
    // The padded form comes from the writer; the USB file held "video_mode = 5" with single
    // spaces.
    EXPECT_NE(sd.find("video_mode                     = 5 "), std::string::npos);
    EXPECT_EQ(rugged_read_all(fs_path(kUsb)), sd);

    // Without the card in the mount table the SD file is read and copied on.
    set_mounts("");
    // The USB file still holds the factory text of the first load. Only this SD file turns the
    // time display off, so time_show shows which one was read.
    put(kSd, "[sys]\nfactory = 0\nTime_Date_On_Screen_Display = 0\n");
    RuggedCNF second;
    EXPECT_EQ(RuggedCNFLoad(&second), 0);
    EXPECT_EQ(second.time_show, 0);
    // With factory = 0 the SD file is not rewritten, and the USB file takes over its text.
    EXPECT_EQ(rugged_read_all(fs_path(kUsb)), rugged_read_all(fs_path(kSd)));

    // No file: untouched. A broken one still counts as loaded.
    unlink(fs_path(kSd).c_str());
    // Both names must be free, since a file on either card would be loaded.
    unlink(fs_path(kUsb).c_str());
    RuggedCNF none;
    EXPECT_EQ(RuggedCNFLoad(&none), 0);
    EXPECT_EQ(none.changed, 0);
    put(kUsb, "[sys\n");
    EXPECT_EQ(RuggedCNFLoad(&none), 0);
    EXPECT_EQ(none.changed, 1);
    EXPECT_EQ(RuggedCNFLoad(nullptr), -1);
}

// The link stops the copying in both directions: its target is not overwritten from the SD file,
// and the SD file does not receive the target's text.
TEST_F(Rugged, ALinkedCardFileIsNotCopied) {
    set_mounts("/dev/mmcblk0p1 /mnt/sdcard vfat rw 0 0\n");
    put("/mnt/target", "keep\n");
    put(kSd, "[sys]\nfactory = 0\n");
    ASSERT_EQ(symlink(fs_path("/mnt/target").c_str(), fs_path(kUsb).c_str()), 0);
    RuggedCNF cnf;
    EXPECT_EQ(RuggedCNFLoad(&cnf), 0);
    EXPECT_EQ(rugged_read_all(fs_path("/mnt/target")), "keep\n");
    EXPECT_EQ(rugged_read_all(fs_path(kSd)), "[sys]\nfactory = 0\n");
}

TEST_F(Rugged, TheUsbCheckAnswersForAChangedFileOnly) {
    ProductConfig cfg(5, "");
    EXPECT_FALSE(CheckRuggedUSBConfigIsNeedUpdata(&cfg)) << "no file";
    put(kUsb, "[sys]\nfactory = 0\n");
    // Keys the file lacks count as unchanged, so a file with nothing but factory = 0 asks for no
    // update.
    EXPECT_FALSE(CheckRuggedUSBConfigIsNeedUpdata(&cfg)) << "the same values";
    put(kUsb, "[sys]\nfactory = 0\nTime_Date_On_Screen_Display = 0\n");
    // The default for the time display is 1, so this one key makes the difference. The check only
    // answers: neither the record nor the file changes.
    EXPECT_TRUE(CheckRuggedUSBConfigIsNeedUpdata(&cfg));
    EXPECT_EQ(cfg.rugged_file_cfg.time_show, 1) << "the file record stays";
    EXPECT_EQ(rugged_read_all(fs_path(kUsb)), "[sys]\nfactory = 0\nTime_Date_On_Screen_Display = 0\n");
}

// The result is 0 for mounted and -1 for not, so it must not be used as a truth value. The match
// runs one way: the mount point may be longer than the path asked for, but not shorter.
TEST_F(Rugged, AMountPointMatchesByItsBeginning) {
    set_mounts("/dev/sda1 /mnt/USB1 vfat rw 0 0\n/dev/mmcblk0p1 /mnt/sdcard1 vfat rw 0 0\n");
    EXPECT_EQ(is_path_mounted("/mnt/USB1"), 0);
    EXPECT_EQ(is_path_mounted("/mnt/sdcard"), 0); // "/mnt/sdcard1" begins with it
    EXPECT_EQ(is_path_mounted("/mnt/US"), 0);
    EXPECT_EQ(is_path_mounted("/mnt/USB1/x"), -1);
    EXPECT_EQ(is_path_mounted("/dev/sda1"), -1) << "the device is not the mount point";
    unlink(fs_path("/proc/mounts").c_str());
    EXPECT_EQ(is_path_mounted("/mnt/USB1"), -1);
}

TEST(RuggedJson, RecordsToAndFromRuggedCfg) {
    RuggedCNF cnf;
    // Volume and fb_str are factory keys; with factory at 0 they would be left out, as in the
    // user-mode dump below.
    cnf.factory = 1;
    cnf.volume = 12;
    strcpy(cnf.fb_str, "cam7");
    strcpy(cnf.Standard_UTC_Offset, "-8");
    Json j;
    SetJSONFileParam(j, &cnf);
    EXPECT_EQ(j["audio"]["volume"], 12);
    EXPECT_EQ(j["OSD"]["fb_str"], "cam7");
    EXPECT_EQ(j["Peripheral"]["Standard_UTC_Offset"], "-8");

    RuggedCNF back;
    GetJSONFileParam(j, &back);
    EXPECT_EQ(back.volume, 12);
    EXPECT_STREQ(back.fb_str, "cam7");
    // The reader also works out the seconds from the text: -8 * 3600.
    EXPECT_EQ(back.utc_offset_seconds, -28800);

    // User mode writes the user keys and both time-zone keys only.
    RuggedCNF user;
    user.Daylight_Saving_Time = 1;
    Json u;
    SetJSONFileParam(u, &user);
    // The exact text also fixes the order of the sections, which is the order of writing and not
    // alphabetical.
    EXPECT_EQ(u.dump(), "{\"sys\":{\"time_show\":1},\"GPS\":{\"gps_show\":1,\"gpsOsdHeightUnit\":1},"
                        "\"Peripheral\":{\"Standard_UTC_Offset\":\"\",\"Daylight_Saving_Time\":1}}");

    // Wrong types are skipped; an OSD section without fb_str names it.
    Json odd = Json::parse(R"({"sys":{"time_show":"0","beepenable":0.5,"shutdownRecTime":40},
                               "OSD":{"logo":0},"video":[1]})");
    // factory is 0 in this record, yet shutdownRecTime is taken: reading JSON does not filter by
    // mode as reading the card file does. A bad value costs its own key, not its neighbours.
    RuggedCNF o;
    GetJSONFileParam(odd, &o);
    EXPECT_EQ(o.time_show, 1);
    EXPECT_EQ(o.beepenable, 1);
    EXPECT_EQ(o.shutdownRecTime, 40);
    EXPECT_EQ(o.logo, 0);
    EXPECT_STREQ(o.fb_str, "rugged01");
}

// The start-up on a Framework of just this row: a changed card file lands in
// hardware.json's rugged_cfg, owner-only; an unchanged start saves nothing.
TEST(RuggedStart, ACardFileChangesHardwareJson) {
    FrameworkRoot root;
    ASSERT_TRUE(root.set_product(5));
    mkdir(fs_path("/mnt/sdcard").c_str(), 0755);
    // SHUTDOWN_REC_TIME is a factory key, so without factory = 1 the start would ignore it. 45
    // differs from the default 30, which gives the start something to save.
    ASSERT_EQ(write_file_atomic(fs_path(kSd), "[sys]\nfactory = 1\nSHUTDOWN_REC_TIME = 45\n"), 0);
    const FrameworkSteps steps = {{StepPhase::construction, "rugged_cnf_start", rugged_cnf_start, "", {}, {}}};
    Framework &fw = root.make_framework(steps);
    ASSERT_TRUE(fw.ok());
    Json hw;
    ASSERT_EQ(load_json_file(root.document_file("hardware_setup"), hw), 0);
    ASSERT_TRUE(hw.contains("rugged_cfg"));
    EXPECT_EQ(hw["rugged_cfg"]["sys"]["shutdownRecTime"], 45);
    EXPECT_EQ(product_config().rugged_cur_cfg.shutdownRecTime, 45);
    EXPECT_EQ(product_config().rugged_file_cfg.changed, 1);
    struct stat st;
    ASSERT_EQ(stat(root.document_file("hardware_setup").c_str(), &st), 0);
    // 077 covers the group and other bits: 0600 leaves 0, while 0644 would leave 044.
    EXPECT_EQ(st.st_mode & 077, 0u);

    // The next start with the same file finds nothing to take over and
    // leaves hardware.json as it was.
    ASSERT_TRUE(root.edit("hardware_setup", [](Json &d) { d["rugged_cfg"]["OSD"]["logo"] = 0; }));
    // Taken after the edit, so the comparison below covers the second start alone.
    const std::string edited = rugged_read_all(root.document_file("hardware_setup"));
    Framework &again = root.make_framework(steps);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(rugged_read_all(root.document_file("hardware_setup")), edited);
    // The edited value reached the current settings, so the second start did read hardware.json
    // and did not just leave it alone.
    EXPECT_EQ(product_config().rugged_cur_cfg.logo, 0);
}

} // namespace
