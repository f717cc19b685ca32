// Snapshots through /snapshot on a running vidcore with a folder as its SD
// card (a mount-table line, no real mount): a burst of three JPEG photos
// on the card, read back by djpeg with their burnt-in frame counters,
// listed by "get_photo_list", a second request refused while the first is
// being written, a deletion, and a request while the card is out.
#include "fixture.h"

#include "hostroot.h"
#include "mount_seam.h"
#include "vmp_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace photo_e2e_test {

using e2e::Json;

namespace {

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Picture {
    int width = 0, height = 0;
    std::string grey; // luma, rows top to bottom
};

// djpeg's reading of a JPEG file as a grey PGM.
bool djpeg_grey(const std::string &file, Picture *pic, std::string *why) {
    const std::string pgm = file + ".pgm";
    std::string out;
    if (e2e::run_program({"djpeg", "-grayscale", "-pnm", "-outfile", pgm, file}, &out) != 0) {
        *why = "djpeg " + file + ": " + out;
        return false;
    }
    std::ifstream in(pgm, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> pic->width >> pic->height >> maxval;
    in.get();
    pic->grey.assign(static_cast<size_t>(pic->width) * pic->height, '\0');
    in.read(&pic->grey[0], static_cast<std::streamsize>(pic->grey.size()));
    unlink(pgm.c_str());
    if (magic != "P5" || !in) {
        *why = "not a PGM from " + file;
        return false;
    }
    return true;
}

class PhotoE2e : public ::testing::Test {
  protected:
    void TearDown() override { fs_root_set(""); }

    // The factory camera with the SD card chosen for photos in JPEG, the
    // card a folder the mount table names.
    e2e::Device &device() {
        e2e::Options opt;
        opt.edits.push_back({"storage_setup", [](Json &d) {
                                 d["choose_storage_path"] = 0;
                                 d["snap_format"] = 1;
                             }});
        dev_ = std::make_unique<e2e::Device>(std::move(opt));
        fs_root_set(dev_->root());
        std::ofstream(mount_table_path(), std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
        return *dev_;
    }
    Json snapshot(const std::string &option, const Json &body) {
        return dev_->api("/snapshot?option=" + option, body.dump()).json();
    }
    Json photo_list() {
        return snapshot("getinfo", {{"group", "photo"},
                                    {"opt", "get_photo_list"},
                                    {"data", {{"storage_id", 0}, {"control", {{"currentPage", 1}, {"default_Num", 10}}}}}});
    }
    // The host path of a device path on the card.
    std::string host(const std::string &device_path) { return fs_path(device_path); }
    // The JPEG files in the card's photo folder.
    std::vector<std::string> photo_files() {
        std::vector<std::string> out;
        DIR *d = opendir(host("/mnt/sdcard/DCIM/OrvikPTZ").c_str());
        if (!d)
            return out;
        while (struct dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".jpg") == 0)
                out.push_back(n);
        }
        closedir(d);
        return out;
    }

    std::unique_ptr<e2e::Device> dev_;
};

TEST_F(PhotoE2e, BurstOfThreeIsWrittenLastFrameFirstAndListed) {
    e2e::Device &dev = device();
    ASSERT_TRUE(dev.start());

    // The snapshot threads start with the media core.
    Json r;
    const int64_t ready_by = now_ms() + e2e::scaled_ms(60000);
    do {
        r = snapshot("takephoto", {{"num", 3}});
        if (r.value("status", "") != "00002")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (now_ms() < ready_by);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    // Answered once the photos are written: all three are on the card.
    EXPECT_EQ(photo_files().size(), 3u) << ::testing::PrintToString(photo_files());

    Json list;
    const int64_t listed_by = now_ms() + e2e::scaled_ms(30000);
    do {
        // A scan of the card as it comes up may list a photo's file before
        // the photo's own record replaces that entry.
        list = photo_list();
        bool sized = list.contains("data") && list["data"].is_array();
        if (sized)
            for (const Json &p : list["data"])
                sized = sized && p.value("width", 0) > 0;
        if (list.value("total", 0) >= 3 && sized)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (now_ms() < listed_by);
    ASSERT_EQ(list["total"], 3) << list.dump();
    EXPECT_EQ(list["total_dcm"], 0);
    EXPECT_EQ(list["control"]["num"], 3);

    const std::regex names[] = {std::regex("\\d{14}_3\\.jpg"), std::regex("\\d{14}_2\\.jpg"),
                                std::regex("\\d{14}\\.jpg")};
    uint32_t counters[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Json &p = list["data"][i];
        SCOPED_TRACE(p.dump());
        const std::string name = p["filename"];
        EXPECT_TRUE(std::regex_match(name, names[i]));
        EXPECT_EQ(p["record_file"], "unrecorded");
        EXPECT_EQ(p["file_url"], "/mnt/sdcard/DCIM/OrvikPTZ/" + name);
        EXPECT_EQ(p["file_url_http"], "files/sdcard/DCIM/OrvikPTZ/" + name);
        EXPECT_EQ(p["file_thumbnail"], ".jpg"); // this model keeps no thumbnails

        Picture full;
        std::string why;
        ASSERT_TRUE(djpeg_grey(host(p["file_url"]), &full, &why)) << why;
        EXPECT_EQ(full.width, p["width"]);
        EXPECT_EQ(full.height, p["height"]);
        EXPECT_GE(full.width, 640);
        ASSERT_EQ(vmp_test_read_counter(reinterpret_cast<const uint8_t *>(full.grey.data()), full.width, full.height,
                                        full.width, &counters[i]),
                  0);
    }
    // stamp_3 holds the last frame grabbed, the plain stamp the first.
    EXPECT_GT(counters[0], counters[1]);
    EXPECT_GT(counters[1], counters[2]);

    // The list on the card says the same.
    Json doc = Json::parse(e2e::slurp(host("/mnt/sdcard/DCIM/OrvikPTZ/config.json")), nullptr, false);
    ASSERT_TRUE(doc.is_object());
    ASSERT_EQ(doc["photo_files"].size(), 3u);
    EXPECT_EQ(doc["photo_files"][0]["filename"], list["data"][0]["filename"]);
    EXPECT_FALSE(doc["photo_files"][0].contains("file_url_http"));

    // Deleting one through the API takes its files and its record.
    const std::string gone = list["data"][1]["file_url"];
    Json del = snapshot("setinfo", {{"group", "photo"},
                                    {"opt", "del_photo"},
                                    {"data", {{"filename", list["data"][1]["filename"]}, {"storage_id", 0}}}});
    EXPECT_EQ(del, Json({{"rsp", "succeed"}, {"status", "00000"}}));
    EXPECT_NE(access(host(gone).c_str(), F_OK), 0);
    EXPECT_EQ(photo_list()["total"], 2);
    // An option the group does not know is refused and touches nothing.
    EXPECT_EQ(snapshot("setinfo", {{"group", "photo"}, {"opt", "del_all_photos"}}),
              Json({{"rsp", "param group not support !!!"}, {"status", "00003"}}));
    EXPECT_EQ(photo_list()["total"], 2);

    // Two requests at once: the one that comes while the other's frames
    // are grabbed and encoded is refused.
    Json refused;
    for (int round = 0; round < 20 && refused.is_null(); ++round) {
        Json first;
        std::thread other([&] { first = snapshot("takephoto", {{"num", 4}}); });
        Json second = snapshot("takephoto", {{"num", 1}});
        other.join();
        for (const Json &a : {first, second})
            if (a.value("status", "") != "00000")
                refused = a;
    }
    EXPECT_EQ(refused, Json({{"rsp", "wait until the last snapshot is completed"}, {"status", "100005"}}));

    // The card pulled: no photo, and the answer says so.
    const size_t before = photo_files().size();
    std::ofstream(mount_table_path(), std::ios::trunc) << "";
    EXPECT_EQ(snapshot("takephoto", {{"num", 1}}), Json({{"rsp", "error"}, {"status", "100002"}}));
    EXPECT_EQ(photo_files().size(), before);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace photo_e2e_test
