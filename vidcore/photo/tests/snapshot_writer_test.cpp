// The snapshot writer on a staged SD card, by model and format: the names
// of a burst, the files beside the photo and in the thumbnail folder, the
// record it leaves, and the frames it drops; and the patient texts of a
// DICOM photo.
#include "dicom.h"
#include "framework.h"
#include "framework_root.h"
#include "media.h"
#include "photo_list.h"

#include "hostroot.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "utils.h"

#include "private_mount_ns.h"
#include "storage_hotplug.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <fcntl.h>
#include <regex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

ProductConfig &writer_config() {
    static ProductConfig cfg;
    return cfg;
}

constexpr int kW = 320, kH = 180;

// A burst of count flat grey frames.
SnapshotFrames burst(int count, int format) {
    SnapshotFrames f;
    f.count = count;
    f.format = format;
    f.width = kW;
    f.height = kH;
    for (int i = 0; i < count; ++i)
        f.nv12[i].assign(kW * kH * 3 / 2, static_cast<char>(100 + 20 * i));
    return f;
}

class SnapshotWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_dirs("/mnt/sdcard", 0755));
        ASSERT_TRUE(root_.set_mounts("/dev/sdcard /mnt/sdcard ext4 rw 0 0\n"));
        DiskMoniterInit();
        fw_ = &root_.make_framework();
        ASSERT_TRUE(fw_->ok());
        photo_list_cache_clear();
    }
    void TearDown() override {
        photo_list_cache_clear();
        root_.drop_framework();
    }
    void set_product(int id, int patient_mode = 0) {
        writer_config().product_id = id;
        writer_config().patient_mode = patient_mode;
        storage_set_product_config(&writer_config());
    }
    void choose(int storage_id) {
        std::lock_guard<std::recursive_mutex> lk(fw_->storage_lock());
        fw_->doc(DOC_STORAGE)["choose_storage_path"] = storage_id;
    }
    // The picture files of a folder, sorted (not the DICOM files, which the
    // DICOM kit writes).
    static std::vector<std::string> pictures(const std::string &folder) {
        std::vector<std::string> out;
        DIR *d = opendir(fs_path(folder).c_str());
        if (!d)
            return out;
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (is_image_file_name(n))
                out.push_back(n);
        }
        closedir(d);
        std::sort(out.begin(), out.end());
        return out;
    }
    static Json doc(const std::string &device_path) {
        std::string s;
        read_file(fs_path(device_path), &s);
        return Json::parse(s, nullptr, false);
    }
    // Width and height of a BMP file's header.
    static std::pair<int32_t, int32_t> bmp_size(const std::string &device_path) {
        std::string s;
        read_file(fs_path(device_path), &s);
        int32_t w = 0, h = 0;
        if (s.size() >= 26 && s.compare(0, 2, "BM") == 0) {
            memcpy(&w, &s[18], 4);
            memcpy(&h, &s[22], 4);
        }
        return {w, h};
    }

    FrameworkRoot root_;
    Framework *fw_ = nullptr; // root_'s
};

TEST_F(SnapshotWriterTest, FlatModelsByFormat) {
    const std::string stamp = "\\d{14}";
    struct Case {
        int product, format, count;
        const char *folder;
        std::vector<std::string> files;   // regexes, one file each (a burst may span a second)
        std::vector<std::string> records; // record file names, in list order
        std::string thumbnail;            // of the first record
    } cases[] = {
        {13, 1, 2, "/mnt/sdcard", {stamp + "\\.jpg", stamp + "_2\\.jpg"}, {stamp + "_2\\.jpg", stamp + "\\.jpg"},
         "\\.jpg"},
        {13, 0, 1, "/mnt/sdcard", {stamp + "\\.bmp"}, {stamp + "\\.bmp"}, "\\.bmp"},
        // The JPEG twin of a DICOM photo lies beside it when there is no
        // thumbnail folder; the JPEG it was made of goes again.
        {13, 2, 1, "/mnt/sdcard", {stamp + "_j\\.jpg"}, {stamp + "\\.dcm"}, "\\.jpg"},
        {36, 0, 1, "/mnt/sdcard/DCIM/OrvikREC", {stamp + "\\.bmp"}, {stamp + "\\.bmp"},
         "/mnt/sdcard/DCIM/OrvikREC/\\.thumbnail/" + stamp + "\\.bmp"},
        // Numbered models count on, one step per photo, no burst suffix.
        {5, 1, 2, "/mnt/sdcard/100QAVRE", {"0001\\.jpg", "0002\\.jpg"}, {"0001\\.jpg", "0002\\.jpg"}, "\\.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + "/" + std::to_string(c.format));
        if (system(("rm -rf " + fs_path("/mnt/sdcard") + "/*").c_str()) != 0)
            FAIL();
        photo_list_cache_clear();
        set_product(c.product);
        choose(0);
        snapshot_write_frames(*fw_, burst(c.count, c.format));
        std::vector<std::string> files = pictures(c.folder);
        ASSERT_EQ(files.size(), c.files.size()) << ::testing::PrintToString(files);
        for (const std::string &want : c.files) {
            size_t matching = 0;
            for (const std::string &f : files)
                matching += std::regex_match(f, std::regex(want)) ? 1 : 0;
            EXPECT_EQ(matching, 1u) << want << " in " << ::testing::PrintToString(files);
        }
        Json list = doc(std::string(c.folder) + "/config.json")["photo_files"];
        ASSERT_EQ(list.size(), c.records.size()) << list.dump();
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_TRUE(std::regex_match(list[i]["filename"].get<std::string>(), std::regex(c.records[i])));
            EXPECT_EQ(list[i]["file_url"], std::string(c.folder) + "/" + list[i]["filename"].get<std::string>());
            EXPECT_EQ(list[i]["width"], kW);
            EXPECT_EQ(list[i]["height"], kH);
            EXPECT_EQ(list[i]["record_file"], "unrecorded");
        }
        EXPECT_TRUE(std::regex_match(list[0]["file_thumbnail"].get<std::string>(), std::regex(c.thumbnail)));
        EXPECT_EQ(photo_list_cache_copy()[0]["photo_files"], list);
        if (c.product == 36) {
            EXPECT_EQ(bmp_size(list[0]["file_thumbnail"]), std::make_pair(192, 108));
        }
    }
    EXPECT_NE(access("_j.jpg", F_OK), 0);
}

// Photos of the same second as files already on the card (an earlier
// burst, a photo in another format, its thumbnail or copy) take the next
// free name: nothing there is replaced or removed.
TEST_F(SnapshotWriterTest, APhotoOfTheSameSecondReplacesNothing) {
    struct Case {
        int product, format;
        const char *folder;
        std::vector<std::string> planted; // suffixes after the stamp, in folder or thumbnail folder
    } cases[] = {
        {13, 1, "/mnt/sdcard", {".jpg", "_2.jpg"}},
        // A DICOM photo's JPEG goes again once it is wrapped: a JPEG photo
        // of that name must not be the one that goes.
        {13, 2, "/mnt/sdcard", {".jpg", "_j.jpg", ".dcm"}},
        {36, 1, "/mnt/sdcard/DCIM/OrvikREC", {".jpg", ".thumbnail/S.jpg"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + "/" + std::to_string(c.format));
        if (system(("rm -rf " + fs_path("/mnt/sdcard") + "/*").c_str()) != 0)
            FAIL();
        photo_list_cache_clear();
        set_product(c.product);
        choose(0);
        const std::string folder = c.folder;
        ASSERT_TRUE(make_dirs(folder + "/.thumbnail", 0755));
        // Every stamp of the next minute is taken, so the photo's own is.
        std::vector<std::string> planted;
        const time_t now = time(nullptr);
        for (int s = 0; s < 60; ++s) {
            time_t t = now + s;
            struct tm tm {};
            localtime_r(&t, &tm);
            char stamp[32];
            strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
            for (const std::string &suffix : c.planted) {
                std::string path = suffix.rfind(".thumbnail/", 0) == 0
                                       ? folder + "/.thumbnail/" + stamp + suffix.substr(12)
                                       : folder + "/" + stamp + suffix;
                std::ofstream(fs_path(path)) << "old";
                planted.push_back(path);
            }
        }
        snapshot_write_frames(*fw_, burst(2, c.format));
        for (const std::string &p : planted) {
            std::string text;
            EXPECT_TRUE(read_file(fs_path(p), &text) && text == "old") << p;
        }
        Json list = doc(folder + "/config.json")["photo_files"];
        ASSERT_EQ(list.size(), 2u) << list.dump();
        for (const Json &r : list) {
            std::string text;
            ASSERT_TRUE(read_file(fs_path(r["file_url"].get<std::string>()), &text)) << r.dump();
            EXPECT_NE(text, "old");
        }
    }
}

// Frames that make no photo, and the status takephoto answers for them.
TEST_F(SnapshotWriterTest, DroppedFrames) {
    set_product(36);
    struct Case {
        const char *why;
        int storage, format, count;
        const char *status;
    } cases[] = {{"no storage chosen", -1, 1, 2, "100002"},
                 {"storage not mounted", 1, 1, 2, "100002"},
                 {"format not made", 0, 3, 2, "00003"},
                 {"nothing captured", 0, 1, 0, "130001"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        choose(c.storage);
        EXPECT_EQ(snapshot_write_burst(*fw_, burst(c.count, c.format)), c.status);
        EXPECT_TRUE(pictures("/mnt/sdcard/DCIM/OrvikREC").empty());
        EXPECT_TRUE(photo_list_cache_copy().empty());
    }
    // The card pulled: its line gone from the mount table.
    ASSERT_TRUE(root_.set_mounts(""));
    choose(0);
    EXPECT_EQ(snapshot_write_burst(*fw_, burst(1, 1)), "100002");
    EXPECT_TRUE(pictures("/mnt/sdcard/DCIM/OrvikREC").empty());
    EXPECT_TRUE(photo_list_cache_copy().empty());
}

// A card that came back with links made elsewhere: its photo folder, or
// its thumbnail folder alone, leads off the card. No photo is taken there,
// and the answer says there is no usable storage.
TEST_F(SnapshotWriterTest, PhotoFoldersLinkedOffTheCardAreRefused) {
    const std::string outside = fs_root() + "/outside";
    struct Case {
        int product;
        const char *link; // made a link to `outside`
    } cases[] = {{36, "/mnt/sdcard/DCIM"}, {0, "/mnt/sdcard/DCIM/OrvikPTZ"}, {36, "/mnt/sdcard/DCIM/OrvikREC/.thumbnail"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(system(("rm -rf " + fs_path("/mnt/sdcard") + "/* " + outside + " && mkdir " + outside).c_str()), 0);
        photo_list_cache_clear();
        set_product(c.product);
        choose(0);
        const std::string link = c.link;
        ASSERT_TRUE(make_dirs(link.substr(0, link.rfind('/')), 0755));
        ASSERT_EQ(symlink(outside.c_str(), fs_path(link).c_str()), 0);
        EXPECT_EQ(snapshot_write_burst(*fw_, burst(2, 0)), "100002");
        DIR *d = opendir(outside.c_str());
        ASSERT_NE(d, nullptr);
        std::vector<std::string> there;
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                there.push_back(e->d_name);
        closedir(d);
        EXPECT_TRUE(there.empty()) << ::testing::PrintToString(there);
        Json reply;
        Get_Photo_list(reply, {{"storage_id", 0}, {"control", {{"currentPage", 1}, {"default_Num", 10}}}});
        EXPECT_EQ(reply["total"], 0);
    }
    ASSERT_EQ(system(("rm -rf " + fs_path("/mnt/sdcard") + "/* " + outside).c_str()), 0);
}

// Photos onto a card that is a real file system, nearly full: a photo that
// does not fit is not left cut or empty on the card nor listed, and the
// answer says the storage is full; once there is room, each photo is whole.
class SnapshotWriterFullCard : public SnapshotWriterTest {
  protected:
    void SetUp() override {
        if (const char *why = real_mounts_unavailable())
            GTEST_SKIP() << why;
        SnapshotWriterTest::SetUp();
        std::string why;
        ASSERT_TRUE(storage_hotplug::make_image("/img/sd.img", 16, {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why))
            << why;
        ASSERT_TRUE(root_.set_mounts(""));
        ASSERT_EQ(storage_hotplug::insert(0, "/img/sd.img"), 0);
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_)
            storage_hotplug::remove(0);
        SnapshotWriterTest::TearDown();
    }
    // Fills the card until about `kib` KiB can still be written.
    void leave_free(uint64_t kib) {
        const std::string card = fs_path("/mnt/sdcard");
        struct statvfs st;
        ASSERT_EQ(statvfs(card.c_str(), &st), 0);
        const uint64_t free_bytes = static_cast<uint64_t>(st.f_frsize) * st.f_bfree;
        ASSERT_GT(free_bytes, kib << 10);
        const int fd = open((card + "/filler").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(posix_fallocate(fd, 0, static_cast<off_t>(free_bytes - (kib << 10))), 0);
        close(fd);
    }
    bool mounted_ = false;
};

TEST_F(SnapshotWriterFullCard, APhotoThatDoesNotFitIsNeitherKeptNorListed) {
    set_product(13); // photos in the card's top folder
    choose(0);
    // 1280x720 BMP photos of 2.7 MB each, about 1 MB of room.
    SnapshotFrames frames = burst(2, 0);
    frames.width = 1280;
    frames.height = 720;
    for (int i = 0; i < 2; ++i)
        frames.nv12[i].assign(1280 * 720 * 3 / 2, static_cast<char>(90 + 40 * i));
    leave_free(1024);
    EXPECT_EQ(snapshot_write_burst(*fw_, frames), "100001");
    EXPECT_TRUE(pictures("/mnt/sdcard").empty()) << ::testing::PrintToString(pictures("/mnt/sdcard"));
    Json reply;
    Get_Photo_list(reply, {{"storage_id", 0}, {"control", {{"currentPage", 1}, {"default_Num", 10}}}});
    EXPECT_EQ(reply["total"], 0) << reply.dump();

    ASSERT_EQ(unlink(fs_path("/mnt/sdcard/filler").c_str()), 0);
    EXPECT_EQ(snapshot_write_burst(*fw_, frames), "00000");
    Get_Photo_list(reply, {{"storage_id", 0}, {"control", {{"currentPage", 1}, {"default_Num", 10}}}});
    ASSERT_EQ(reply["total"], 2) << reply.dump();
    for (const Json &p : reply["data"]) {
        const std::string file = p["file_url"];
        struct stat st;
        ASSERT_EQ(stat(fs_path(file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_size, 54 + 1280 * 720 * 3) << file;
        EXPECT_EQ(bmp_size(file), std::make_pair(1280, 720));
        EXPECT_EQ(p["width"], 1280);
    }
}

TEST_F(SnapshotWriterTest, DicomPhotoOfTheMedicalRecorder) {
    set_product(4, 1);
    const std::string r = "/mnt/sdcard/DCIM/QuraDVR";
    ASSERT_TRUE(make_dirs(r + "/case_1", 0755));
    Json patient = {{"case_num", 1}, {"path", r + "/case_1"}, {"id", "P-7"},      {"firstname", "Ann"},
                    {"secondname", "Lee"}, {"thirdname", nullptr},   {"year", "1980"}, {"month", "1"},
                    {"day", "2"},          {"gender", 1}};
    std::ofstream(fs_path(r + "/config.json")) << Json({{"patient_list", {patient}}, {"current_patient", patient}});
    std::ofstream(fs_path(r + "/case_1/patient_info.json")) << Json({{"patient_info", patient}});
    choose(0);
    snapshot_write_frames(*fw_, burst(1, 2));
    // The case folder keeps no JPEG; the thumbnail folder has the small
    // picture and the full-size twin.
    EXPECT_TRUE(pictures(r + "/case_1").empty());
    std::vector<std::string> thumbs = pictures(r + "/case_1/.thumbnail");
    ASSERT_EQ(thumbs.size(), 2u);
    EXPECT_TRUE(std::regex_match(thumbs[0], std::regex("\\d{14}\\.jpg")));
    EXPECT_EQ(thumbs[1], thumbs[0].substr(0, 14) + "_j.jpg");
    Json rec = doc(r + "/case_1/patient_info.json")["photo_files"][0];
    EXPECT_EQ(rec["filename"], thumbs[0].substr(0, 14) + ".dcm");
    EXPECT_EQ(rec["file_thumbnail"], r + "/case_1/.thumbnail/" + thumbs[0]);
    EXPECT_EQ(rec["file_url_j"], r + "/case_1/.thumbnail/" + thumbs[1]);
    // The DICOM file carries the current patient.
    EXPECT_EQ(rec["file_url"], r + "/case_1/" + rec["filename"].get<std::string>());
    DcmFileFormat dcm;
    ASSERT_TRUE(dcm.loadFile(fs_path(rec["file_url"].get<std::string>()).c_str()).good());
    auto text = [&](const DcmTagKey &key) {
        OFString v;
        dcm.getDataset()->findAndGetOFString(key, v);
        return std::string(v.c_str());
    };
    EXPECT_EQ(text(DCM_PatientName), "Ann Lee");
    EXPECT_EQ(text(DCM_PatientID), "P-7");
    EXPECT_EQ(text(DCM_PatientBirthDate), "19800102");
    EXPECT_EQ(text(DCM_PatientSex), "F");
}

Json with(Json base, const Json &patch) {
    base.merge_patch(patch);
    return base;
}

TEST(SnapshotDicomPatient, TextsFromThePatient) {
    const Json full = {{"id", "P7"},        {"firstname", "Ann"}, {"secondname", "Lee"}, {"thirdname", "Kay"},
                       {"year", "1980"},    {"month", "2"},       {"day", "29"},         {"gender", 1},
                       {"doctor", "Dr. X"}};
    struct Case {
        const char *what;
        Json patient;
        int language;
        const char *name, *birth, *sex;
    } cases[] = {
        {"all", full, 1, "Ann Lee Kay", "1980-2-29", "Female"},
        {"null third name", [&] { Json p = full; p["thirdname"] = nullptr; return p; }(), 0, "Ann Lee", "1980-2-29", "女"},
        {"no day", [&] { Json p = full; p.erase("day"); return p; }(), 1, "", "", "Female"},
        {"male", with(full, {{"gender", 0}}), 0, "Ann Lee Kay", "1980-2-29", "男"},
        {"other gender", with(full, {{"gender", 2}}), 1, "Ann Lee Kay", "1980-2-29", ""},
        {"other language", full, 5, "Ann Lee Kay", "1980-2-29", ""},
        {"no patient", Json(), 1, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dicom_patient_info info = snapshot_dicom_patient(c.patient, c.language);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.birth_date, c.birth);
        EXPECT_STREQ(info.sex, c.sex);
        EXPECT_STREQ(info.id, c.patient.is_null() ? "" : "P7");
        EXPECT_STREQ(info.doctor, c.patient.is_null() ? "" : "Dr. X");
    }
    // Long texts are cut to their fields.
    dicom_patient_info info = snapshot_dicom_patient(with(full, {{"doctor", std::string(80, 'd')}}), 1);
    EXPECT_EQ(std::string(info.doctor), std::string(sizeof info.doctor - 1, 'd'));
    // The file declares its texts UTF-8: a name of two- or four-byte
    // characters is cut between characters (99 bytes would split one).
    for (const char *ch : {"\xc3\xa9", "\xf0\x9f\x98\x80"}) {
        std::string first;
        while (first.size() < 120)
            first += ch;
        info = snapshot_dicom_patient(with(full, {{"firstname", first}}), 1);
        const std::string name = info.name;
        EXPECT_EQ(name.size(), 99 / std::strlen(ch) * std::strlen(ch)) << name;
        EXPECT_EQ(first.compare(0, name.size(), name), 0);
        EXPECT_NO_THROW(Json(name).dump());
    }
}

} // namespace
