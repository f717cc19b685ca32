// The snapshot writer: what snapshot thread 2 does with each grabbed
// frame. It becomes a BMP, JPEG or DICOM photo (with a thumbnail on the
// models that show them) in the photo folder of the storage chosen for
// photos, and is recorded in that storage's photo list.
#include "photo.h"
#include "photo_list.h"
#include "photo_list_internal.h"

#include "board.h"
#include "dicom.h"
#include "framework.h"
#include "hostroot.h"
#include "log.h"
#include "media.h"
#include "patient.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "utf8_text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kThumbWidth = 192;
constexpr int kThumbHeight = 108;

uint64_t now_ms() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool folder_exists(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(fs_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A text member of the patient, or "" when it is missing or not a text.
std::string text_of(const Json &patient, const char *key) {
    auto it = patient.find(key);
    return it != patient.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string date_part(const Json &v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// The DICOM file declares its texts UTF-8: a text cut to its field ends
// between two characters.
template <size_t N> void put(char (&field)[N], const std::string &text) {
    const size_t n = utf8_cut_length(text, N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace

dicom_patient_info snapshot_dicom_patient(const Json &patient, int language) {
    dicom_patient_info info;
    std::memset(&info, 0, sizeof info);
    if (!patient.is_object())
        return info;
    put(info.doctor, text_of(patient, "doctor"));
    put(info.id, text_of(patient, "id"));
    auto g = patient.find("gender");
    if (g != patient.end() && g->is_number_integer()) {
        const int gender = g->get<int>();
        const char *sex = "";
        if (gender == 0)
            sex = language == 0 ? "男" : language == 1 ? "Male" : "";
        else if (gender == 1)
            sex = language == 0 ? "女" : language == 1 ? "Female" : "";
        put(info.sex, sex);
    }
    bool complete = true;
    for (const char *k : {"year", "month", "day", "firstname", "secondname", "thirdname"})
        complete = complete && patient.contains(k);
    if (complete) {
        std::string name = text_of(patient, "firstname") + " " + text_of(patient, "secondname");
        if (!patient["thirdname"].is_null())
            name += " " + text_of(patient, "thirdname");
        put(info.name, name);
        put(info.birth_date,
            date_part(patient["year"]) + "-" + date_part(patient["month"]) + "-" + date_part(patient["day"]));
    }
    return info;
}

namespace {

struct Model {
    int product = -1;
    bool lite = false;   // product 4 in patient mode 1
    bool thumbs = false; // a thumbnail folder: the lite edition and product 36
    bool beep = false;
};

Model model_of(Framework &fw) {
    Model m;
    const ProductConfig *cfg = storage_product_config();
    m.product = cfg ? cfg->product_id : fw.get_product_id();
    m.lite = m.product == 4 && cfg && cfg->patient_mode == 1;
    m.thumbs = m.lite || m.product == 36;
    m.beep = m.product == 4 && cfg && cfg->buzzer;
    return m;
}

// A 192x108 copy of the frame for the thumbnail.
std::vector<uint8_t> thumbnail_of(const uint8_t *frame, int width, int height) {
    std::vector<uint8_t> small(static_cast<size_t>(kThumbWidth) * kThumbHeight * 3 / 2);
    nv12_scale_bilinear(frame, small.data(), width, height, kThumbWidth, kThumbHeight);
    return small;
}

// One frame of the burst; n counts from 1 and names the file.
void write_one(Framework &fw, const Model &m, const SnapshotFrames &frames, int n, const struct tm &when) {
    const uint64_t start = now_ms();
    const Json storage_setup = fw.get_storage_setup();
    int storage = -1;
    auto choice = storage_setup.find("choose_storage_path");
    if (choice != storage_setup.end() && choice->is_number_integer())
        storage = choice->get<int>();
    const std::string folder = storage >= 0 ? record_snap_dir(storage) : std::string();

    std::string thumb_folder;
    if (m.beep)
        pwm_beep(200, 1, 2);
    if (m.thumbs) {
        thumb_folder = storage >= 0 ? record_thumbnail_dir(storage) : std::string();
        if (!folder_exists(thumb_folder)) {
            LOGE("save storage_path_th=%s not find \n", thumb_folder.c_str());
            return;
        }
    }
    if (!folder_exists(folder)) {
        LOGE("save storage_path=%s not find \n", folder.c_str());
        return;
    }

    static const char *kExt[] = {"bmp", "jpg", "dcm"};
    const char *ext = kExt[frames.format];
    std::string name;
    if (m.product == 8 || m.product == 5) {
        name = photo_number_name(folder, "", std::string(".") + ext);
    } else {
        name = record_time_name();
        if (n > 1)
            name += "_" + std::to_string(n);
        // Two photos within one second share the stamp: the later one takes
        // the next name free for every file it makes, so none replaces a
        // photo, a thumbnail or a copy already there (the JPEG a DICOM photo
        // is made of lies beside it until it goes again).
        std::vector<NamedFile> files = {{folder, "", std::string(".") + ext}};
        if (frames.format == 2) {
            files.push_back({folder, "", ".jpg"});
            files.push_back({m.thumbs ? thumb_folder : folder, "", "_j.jpg"});
        }
        if (m.thumbs)
            files.push_back({thumb_folder, "", frames.format == 2 ? ".jpg" : std::string(".") + ext});
        name = record_free_base(files, name);
    }
    std::string path = folder + "/" + name + ".";
    const std::string thumb_base = m.thumbs ? thumb_folder + "/" + name : std::string();
    std::string file_name = name + ".";

    const Json status = Record_get_status_json(is_box_product(m.product) ? fw.hdmi_signal.load() : 1);
    const uint8_t *frame = reinterpret_cast<const uint8_t *>(frames.nv12[n - 1].data());
    const int w = frames.width, h = frames.height;

    std::string thumb_path;
    std::string copy_path;
    Json patient;
    if (frames.format == 0 || frames.format == 1) {
        path += ext;
        file_name += ext;
        thumb_path = thumb_base + "." + ext;
        if (frames.format == 0)
            yuv_to_bmp_file(2, frame, w, h, path.c_str());
        else
            yuv_to_jpeg_file(2, frame, w, h, path.c_str());
        LOGD("snap done: %s -- %llums\n ", path.c_str(), static_cast<unsigned long long>(now_ms() - start));
        if (m.thumbs) {
            std::vector<uint8_t> small = thumbnail_of(frame, w, h);
            if (frames.format == 0)
                yuv_to_bmp_file(2, small.data(), kThumbWidth, kThumbHeight, thumb_path.c_str());
            else
                yuv_to_jpeg_file(2, small.data(), kThumbWidth, kThumbHeight, thumb_path.c_str());
        }
    } else {
        const std::string jpeg_path = path + "jpg";
        path += "dcm";
        file_name += "dcm";
        thumb_path = thumb_base + ".jpg";
        // Without a thumbnail folder the twin goes beside the photo, never
        // into whatever the working directory is.
        copy_path = m.thumbs ? thumb_base + "_j.jpg" : folder + "/" + name + "_j.jpg";
        patient = Patient_get_current(storage);
        auto still_there = [&] {
            if (folder_exists(folder))
                return true;
            LOGE("save storage_path=%s not find \n", folder.c_str());
            return false;
        };
        if (!still_there())
            return;
        yuv_to_jpeg_file(2, frame, w, h, jpeg_path.c_str());
        if (m.lite) {
            if (!still_there())
                return;
            std::vector<uint8_t> small = thumbnail_of(frame, w, h);
            yuv_to_jpeg_file(2, small.data(), kThumbWidth, kThumbHeight, thumb_path.c_str());
        }
        if (!still_there())
            return;
        yuv_to_jpeg_file(2, frame, w, h, copy_path.c_str());
        if (!still_there())
            return;
        const Json system_setup = fw.get_system_setup();
        int language = -1;
        if (system_setup.contains("sys_attr") && system_setup["sys_attr"].is_object())
            language = system_setup["sys_attr"].value("language_id", -1);
        Jpg2Dicom(jpeg_path, path, w, h, snapshot_dicom_patient(patient, language));
        LOGD("Jpg2Dicom done : %s\n ", path.c_str());
        if (!still_there())
            return;
        unlink(fs_path(jpeg_path).c_str());
        LOGD("snap done: %s -- %llums\n ", path.c_str(), static_cast<unsigned long long>(now_ms() - start));
    }

    if (m.lite) {
        if (frames.format == 2)
            Save_Photo_info_MED(w, h, status, storage, file_name, path, thumb_path, copy_path, patient, when);
        else
            Save_Photo_info_4k_lite(w, h, status, storage, file_name, path, thumb_path, when);
    } else if (m.product != 4 || frames.format != 2) {
        Save_Photo_info(w, h, status, storage, file_name, path, thumb_path, when);
    }
}

} // namespace

void snapshot_write_frames(Framework &fw, const SnapshotFrames &frames) {
    if (frames.format < 0 || frames.format > 2)
        return; // not a format this writer makes
    const time_t now = time(nullptr);
    struct tm when {};
    localtime_r(&now, &when);
    const Model m = model_of(fw);
    // The burst is written last frame first, so the plain stamp is the last file.
    for (int n = frames.count; n >= 1; --n) {
        try {
            write_one(fw, m, frames, n, when);
        } catch (const std::exception &e) {
            LOGE("snapshot %d: %s\n", n, e.what());
        }
    }
}
