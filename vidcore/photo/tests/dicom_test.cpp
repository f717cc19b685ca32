// Photos as DICOM files, read back with the DICOM tools: dcmdump for the
// patient's texts, dciodvfy for the object as a whole, dcmdjpeg for the
// pixels; and the edited-photo save with its path checks.
#include "dicom.h"
#include "photo.h"
#include "photo_list.h"

#include "child.h"
#include "hostroot.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "test_root.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string run(const std::vector<std::string> &argv) {
    e2e::Child c;
    e2e::ChildOptions o;
    o.merge_stderr = true;
    if (!c.start(argv, o))
        return "";
    c.read_all(60000);
    c.wait(10000);
    return c.text();
}

// dcmdump's line of a tag: its value ("" for an empty one, "<absent>"
// when the tag is not there) and the value length it reports.
struct Dumped {
    std::string value;
    int length = -1;
};
Dumped dumped(const std::string &dump, const std::string &tag) {
    Dumped d;
    size_t p = dump.find("\n" + tag);
    if (p == std::string::npos) {
        d.value = "<absent>";
        return d;
    }
    std::string line = dump.substr(p + 1, dump.find('\n', p + 1) - p - 1);
    size_t open = line.find('['), close = line.rfind(']');
    if (line.find("(no value available)") == std::string::npos && open != std::string::npos && close > open)
        d.value = line.substr(open + 1, close - open - 1);
    size_t hash = line.find('#');
    if (hash != std::string::npos)
        d.length = std::stoi(line.substr(hash + 1));
    return d;
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

dicom_patient_info patient(const char *name, const char *birth, const char *id, const char *sex) {
    dicom_patient_info p{};
    std::strcpy(p.name, name);
    std::strcpy(p.birth_date, birth);
    std::strcpy(p.id, id);
    std::strcpy(p.sex, sex);
    std::strcpy(p.doctor, "Dr Liu");
    return p;
}

class DicomTest : public ::testing::Test {
  protected:
    static constexpr int kW = 96, kH = 64;
    const std::string jpeg = "/mnt/sdcard/DCIM/20240101120005_j.jpg";
    const std::string dcm = "/mnt/sdcard/DCIM/20240101120005.dcm";

    void SetUp() override {
        mkdir(file("/mnt/sdcard").c_str(), 0755);
        mkdir(file("/mnt/sdcard/DCIM").c_str(), 0755);
        // A mounted card whose photo list holds the DICOM photo.
        mkdir(file("/proc").c_str(), 0755);
        std::ofstream(file("/proc/mounts")) << "/dev/sdcard /mnt/sdcard ext4 rw 0 0\n";
        DiskMoniterInit();
        static ProductConfig cfg;
        cfg.product_id = 13;
        storage_set_product_config(&cfg);
        photo_list_cache_clear();
        struct tm when {};
        ASSERT_EQ(Save_Photo_info(kW, kH, Json::array(), 0, "20240101120005.dcm", dcm,
                                  "/mnt/sdcard/.thumbnail/20240101120005.jpg", when),
                  0);
        // Colour bars over a luma ramp, so chroma and luma both matter.
        std::vector<uint8_t> nv12(kW * kH * 3 / 2);
        for (int r = 0; r < kH; ++r)
            for (int c = 0; c < kW; ++c)
                nv12[r * kW + c] = static_cast<uint8_t>(16 + (r * 3 + c * 2) % 220);
        for (int r = 0; r < kH / 2; ++r)
            for (int c = 0; c < kW / 2; ++c) {
                nv12[kW * kH + r * kW + 2 * c] = static_cast<uint8_t>(40 + (c / 8) * 35);
                nv12[kW * kH + r * kW + 2 * c + 1] = static_cast<uint8_t>(220 - (c / 8) * 30);
            }
        ASSERT_EQ(yuv_to_jpeg_file(2, nv12.data(), kW, kH, jpeg.c_str()), 0);
    }
    void TearDown() override { photo_list_cache_clear(); }
    std::string file(const std::string &device_path) const { return root.path() + device_path; }
    std::string dump(const std::string &device_path) const { return run({"dcmdump", "-Un", file(device_path)}); }

    TestRoot root;
};

TEST_F(DicomTest, SnapshotFileCarriesThePatientAndPassesTheDicomTools) {
    ASSERT_EQ(Jpg2Dicom(jpeg, dcm, kW, kH, patient("Zhang Wei Li", "1980-5-3", "CASE-0007", "M")), 0);
    std::string d = dump(dcm);
    // The texts alone, without a terminating NUL in their values.
    EXPECT_EQ(dumped(d, "(0010,0010)").value, "Zhang Wei Li") << d;
    EXPECT_EQ(dumped(d, "(0010,0010)").length, 12);
    EXPECT_EQ(dumped(d, "(0010,0020)").value, "CASE-0007");
    EXPECT_EQ(dumped(d, "(0010,0030)").value, "19800503");
    EXPECT_EQ(dumped(d, "(0010,0040)").value, "M");
    EXPECT_EQ(dumped(d, "(0010,0040)").length, 2); // "M" padded to even length
    EXPECT_EQ(dumped(d, "(0008,0060)").value, "CT");
    EXPECT_EQ(dumped(d, "(0008,0070)").value, "Korvath");
    EXPECT_EQ(dumped(d, "(0002,0010)").value, "1.2.840.10008.1.2.4.50");
    EXPECT_EQ(dumped(d, "(0008,0016)").value, "1.2.840.10008.5.1.4.1.1.7");
    EXPECT_NE(d.find("(0028,0010) US 64 "), std::string::npos);
    EXPECT_NE(d.find("(0028,0011) US 96 "), std::string::npos);

    std::string v = run({"dciodvfy", file(dcm)});
    EXPECT_EQ(v.find("Error"), std::string::npos) << v;

    // The pixels a DICOM reader decodes are those of the JPEG copy.
    std::string plain = file("/mnt/sdcard/DCIM/plain.dcm");
    run({"dcmdjpeg", file(dcm), plain});
    DcmFileFormat ff;
    ASSERT_TRUE(ff.loadFile(plain.c_str()).good());
    OFString photometric;
    ff.getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    EXPECT_EQ(std::string(photometric.c_str()), "RGB");
    const Uint8 *px = nullptr;
    unsigned long n = 0;
    ASSERT_TRUE(ff.getDataset()->findAndGetUint8Array(DCM_PixelData, px, &n).good());
    std::string ppm = file("/mnt/sdcard/DCIM/ref.ppm");
    run({"djpeg", "-ppm", "-outfile", ppm, file(jpeg)});
    std::string ref = slurp(ppm);
    std::string header = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    ASSERT_EQ(ref.compare(0, header.size(), header), 0);
    ASSERT_EQ(n, static_cast<unsigned long>(kW * kH * 3));
    EXPECT_EQ(std::memcmp(px, ref.data() + header.size(), n), 0);
}

// The sex in whatever language the device wrote it, and birth dates that
// are or are not dates of the calendar.
TEST_F(DicomTest, SexAndBirthDateAsDicomCodesThem) {
    struct Case {
        const char *sex, *birth;
        const char *want_sex, *want_birth;
    } cases[] = {
        {"Male", "1980-05-03", "M", "19800503"},
        {"\xE5\xA5\xB3", "2000-2-29", "F", "20000229"}, // 女
        {"\xE7\x94\xB7", "19991231", "M", "19991231"},  // 男
        {"Female", "1900-2-29", "F", ""},
        {"", "1980-13-01", "", ""},
        {"X", "1980-4-31", "", ""},
        {"F", "abc", "F", ""},
        {"M", "", "M", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sex) + " / " + c.birth);
        ASSERT_EQ(Jpg2Dicom(jpeg, dcm, kW, kH, patient("A B", c.birth, "1", c.sex)), 0);
        std::string d = dump(dcm);
        EXPECT_EQ(dumped(d, "(0010,0040)").value, c.want_sex);
        EXPECT_EQ(dumped(d, "(0010,0030)").value, c.want_birth);
    }
}

TEST_F(DicomTest, EditedPatientDataIsSavedAsTheRequestGivesIt) {
    struct Case {
        const char *patient_info; // JSON, or null for none
        const char *name, *id, *birth, *sex;
    } cases[] = {
        {nullptr, "", "", "", ""},
        {R"({"firstname": "Ana", "secondname": "Lima", "thirdname": null, "year": "1990", "month": "1",
             "day": "2", "gender": 1, "id": "77", "doctor": "Dr Liu"})",
         "Ana Lima", "77", "19900102", "F"},
        {R"({"firstname": "Ana", "secondname": "Lima", "thirdname": "Sousa", "year": "1990", "month": "01",
             "day": "02", "gender": 2})",
         "Ana Lima Sousa", "", "19900102", ""},
        // Without the whole name and date neither is written.
        {R"({"firstname": "Ana", "secondname": "Lima", "year": "1990", "month": "1", "day": "2", "gender": 0})",
         "", "", "", "M"},
        {R"({"firstname": "张", "secondname": "伟", "thirdname": null, "year": "1975", "month": "12",
             "day": "31", "gender": 0, "id": "Z-1"})",
         "张 伟", "Z-1", "19751231", "M"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.patient_info ? c.patient_info : "no patient_info");
        unlink(file(dcm).c_str());
        Json data = {{"file_url", dcm}, {"file_url_j", jpeg}, {"width", kW}, {"height", kH}};
        if (c.patient_info)
            data["patient_info"] = Json::parse(c.patient_info);
        Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
        EXPECT_EQ(Save_edit_dcm(reply, data), 0);
        EXPECT_EQ(reply, (Json{{"rsp", "succeed"}, {"status", "00000"}}));
        ASSERT_TRUE(exists(file(dcm)));
        std::string d = dump(dcm);
        EXPECT_EQ(dumped(d, "(0010,0010)").value, c.name) << d;
        EXPECT_EQ(dumped(d, "(0010,0020)").value, c.id);
        EXPECT_EQ(dumped(d, "(0010,0030)").value, c.birth);
        EXPECT_EQ(dumped(d, "(0010,0040)").value, c.sex);
    }
}

// Only a DICOM photo of a photo list is rewritten, never through a link
// and never outside the card; every refusal and failure is answered as one.
TEST_F(DicomTest, SaveRewritesOnlyAListedDicomPhotoAndAnswersWhatItDid) {
    mkdir(file("/mnt/outside").c_str(), 0755);
    mkdir(file("/mnt/sdcardx").c_str(), 0755);
    const std::string sentinel = file("/mnt/outside/sentinel.dcm");
    { std::ofstream(sentinel) << "keep"; }
    ASSERT_EQ(symlink(sentinel.c_str(), file("/mnt/sdcard/DCIM/link.dcm").c_str()), 0);
    ASSERT_EQ(symlink(file("/mnt/outside").c_str(), file("/mnt/sdcard/away").c_str()), 0);
    { std::ofstream(file("/mnt/sdcard/DCIM/text_j.jpg")) << "not a picture"; }
    // Files of the card that are no DICOM photo of its list.
    { std::ofstream(file("/mnt/sdcard/20240101120000.mp4")) << "recording"; }
    { std::ofstream(file("/mnt/sdcard/unlisted.dcm")) << "unlisted"; }
    const std::string config = file("/mnt/sdcard/config.json");
    std::string config_before = slurp(config);
    ASSERT_FALSE(config_before.empty());
    // A JPEG outside the card that a request could try to wrap.
    ASSERT_EQ(std::system(("cp " + file(jpeg) + " " + file("/mnt/outside/x_j.jpg")).c_str()), 0);

    const Json refused = {{"rsp", "file doesn't exist!!!"}, {"status", "00003"}};
    const Json failed = {{"rsp", "save failed"}, {"status", "00001"}};
    struct Case {
        std::string url, url_j;
        Json reply;
        std::string untouched; // a file that must stay as it was ("" none)
    } cases[] = {
        {"/mnt/outside/new.dcm", jpeg, refused, ""},
        {"/mnt/sdcard/../outside/new.dcm", jpeg, refused, ""},
        {"/mnt/sdcard/away/new.dcm", jpeg, refused, ""},
        {"/mnt/sdcardx/new.dcm", jpeg, refused, ""},
        {"/mnt/sdcard/DCIM/link.dcm", jpeg, refused, "/mnt/outside/sentinel.dcm"},
        {"/mnt/sdcard/20240101120000.mp4", jpeg, refused, "/mnt/sdcard/20240101120000.mp4"},
        {"/mnt/sdcard/config.json", jpeg, refused, "/mnt/sdcard/config.json"},
        {"/mnt/sdcard/unlisted.dcm", jpeg, refused, "/mnt/sdcard/unlisted.dcm"},
        {dcm, "/mnt/outside/x_j.jpg", refused, ""},
        {dcm, "/mnt/sdcard/DCIM/missing_j.jpg", refused, ""},
        // The kit refuses what is no JPEG: nothing is written, and it says so.
        {dcm, "/mnt/sdcard/DCIM/text_j.jpg", failed, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url + " from " + c.url_j);
        const std::string before = c.untouched.empty() ? "" : slurp(file(c.untouched));
        Json data = {{"file_url", c.url}, {"file_url_j", c.url_j}, {"width", kW}, {"height", kH}};
        Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
        EXPECT_EQ(Save_edit_dcm(reply, data), 0);
        EXPECT_EQ(reply, c.reply);
        EXPECT_FALSE(exists(file("/mnt/outside/new.dcm")));
        EXPECT_FALSE(exists(file("/mnt/sdcardx/new.dcm")));
        EXPECT_FALSE(exists(file(dcm)));
        if (!c.untouched.empty()) {
            EXPECT_EQ(slurp(file(c.untouched)), before);
        }
    }
    EXPECT_EQ(slurp(sentinel), "keep");
    EXPECT_EQ(slurp(config), config_before);

    // A link planted where the temporary file goes is left alone: the photo
    // is written on the card, and nothing through the link.
    ASSERT_EQ(symlink(sentinel.c_str(), file(dcm + ".part").c_str()), 0);
    Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
    Save_edit_dcm(reply, {{"file_url", dcm}, {"file_url_j", jpeg}, {"width", kW}, {"height", kH}});
    EXPECT_EQ(reply, (Json{{"rsp", "succeed"}, {"status", "00000"}}));
    EXPECT_EQ(slurp(sentinel), "keep");
    EXPECT_EQ(dumped(dump(dcm), "(0008,0070)").value, "Korvath");
    struct stat st;
    ASSERT_EQ(lstat(file(dcm).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // Without one of the four members nothing happens either.
    unlink(file(dcm).c_str());
    Save_edit_dcm(reply, Json{{"file_url", dcm}, {"file_url_j", jpeg}, {"width", kW}});
    EXPECT_EQ(reply, (Json{{"rsp", "param group not support !!!"}, {"status", "00003"}}));
    EXPECT_FALSE(exists(file(dcm)));

    EXPECT_EQ(Jpg2Dicom("/mnt/sdcard/DCIM/missing_j.jpg", dcm, kW, kH, dicom_patient_info{}), -1);
    EXPECT_EQ(Jpg2Dicom("/mnt/sdcard/DCIM/text_j.jpg", dcm, kW, kH, dicom_patient_info{}), 0);
    EXPECT_FALSE(exists(file(dcm)));
}

TEST_F(DicomTest, ANumberWhereTheDateTakesTextIsATypeError) {
    Json data = {{"file_url", dcm}, {"file_url_j", jpeg}, {"width", kW}, {"height", kH},
                 {"patient_info", {{"firstname", "A"}, {"secondname", "B"}, {"thirdname", nullptr},
                                   {"year", 1990}, {"month", "1"}, {"day", "2"}}}};
    Json reply;
    EXPECT_THROW(Save_edit_dcm(reply, data), Json::type_error);
    EXPECT_FALSE(exists(file(dcm)));
}

} // namespace
