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
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kThumbWidth = 192;
constexpr int kThumbHeight = 108;

// The takephoto answers of a burst whose photos were not all written.
constexpr const char *kSnapNoStorage = "100002"; // no storage, or no photo folder on it
constexpr const char *kSnapFull = "100001";
constexpr const char *kSnapNoPicture = "130001"; // the capture gave no picture

bool is_ok(const char *status) { return std::strcmp(status, ST_OK) == 0; }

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

// What stopped a photo: the storage full, or any other failure, as the
// errno of the failed write and the room left on the storage say.
const char *write_failure(int err, int storage) {
    if (err == ENOSPC || err == EDQUOT)
        return kSnapFull;
    uint64_t total = 0, free_mb = 0, used = 0;
    if (storage >= 0 && storage_space_mb(storage_mount_path(storage).c_str(), &total, &free_mb, &used) == 0 &&
        free_mb == 0)
        return kSnapFull;
    return ST_PARAM;
}

// The files of one photo: each one written is noted, and unless the photo
// is kept whole, all of them go again.
class PhotoFiles {
  public:
    ~PhotoFiles() {
        if (kept_)
            return;
        for (const std::string &f : made_)
            unlink(fs_path(f).c_str());
    }
    void made(const std::string &device_path) { made_.push_back(device_path); }
    void forget(const std::string &device_path) {
        made_.erase(std::remove(made_.begin(), made_.end(), device_path), made_.end());
    }
    void keep() { kept_ = true; }

  private:
    std::vector<std::string> made_;
    bool kept_ = false;
};

// One frame of the burst; n counts from 1 and names the file. ST_OK when
// the photo is on the card whole and listed, else why not.
const char *write_one(Framework &fw, const Model &m, const SnapshotFrames &frames, int n, const struct tm &when) {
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
            return kSnapNoStorage;
        }
    }
    if (!folder_exists(folder)) {
        LOGE("save storage_path=%s not find \n", folder.c_str());
        return kSnapNoStorage;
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

    // A file not written whole (a full card, a card pulled) takes the photo
    // with it: nothing half made stays on the card or in its list.
    PhotoFiles made;
    auto written = [&](bool ok, const std::string &file) -> const char * {
        if (ok) {
            made.made(file);
            return ST_OK;
        }
        const int err = errno;
        LOGE("snapshot %s not written: %s\n", file.c_str(), strerror(err));
        return folder_exists(folder) ? write_failure(err, storage) : kSnapNoStorage;
    };

    std::string thumb_path;
    std::string copy_path;
    Json patient;
    if (frames.format == 0 || frames.format == 1) {
        path += ext;
        file_name += ext;
        thumb_path = thumb_base + "." + ext;
        const bool ok = frames.format == 0 ? yuv_to_bmp_file(2, frame, w, h, path.c_str()) > 0
                                           : yuv_to_jpeg_file(2, frame, w, h, path.c_str()) == 0;
        if (const char *why = written(ok, path); !is_ok(why))
            return why;
        LOGD("snap done: %s -- %llums\n ", path.c_str(), static_cast<unsigned long long>(now_ms() - start));
        if (m.thumbs) {
            std::vector<uint8_t> small = thumbnail_of(frame, w, h);
            const bool thumb_ok =
                frames.format == 0
                    ? yuv_to_bmp_file(2, small.data(), kThumbWidth, kThumbHeight, thumb_path.c_str()) > 0
                    : yuv_to_jpeg_file(2, small.data(), kThumbWidth, kThumbHeight, thumb_path.c_str()) == 0;
            if (const char *why = written(thumb_ok, thumb_path); !is_ok(why))
                return why;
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
            return kSnapNoStorage;
        if (const char *why = written(yuv_to_jpeg_file(2, frame, w, h, jpeg_path.c_str()) == 0, jpeg_path);
            !is_ok(why))
            return why;
        if (m.lite) {
            if (!still_there())
                return kSnapNoStorage;
            std::vector<uint8_t> small = thumbnail_of(frame, w, h);
            if (const char *why = written(
                    yuv_to_jpeg_file(2, small.data(), kThumbWidth, kThumbHeight, thumb_path.c_str()) == 0, thumb_path);
                !is_ok(why))
                return why;
        }
        if (!still_there())
            return kSnapNoStorage;
        if (const char *why = written(yuv_to_jpeg_file(2, frame, w, h, copy_path.c_str()) == 0, copy_path);
            !is_ok(why))
            return why;
        if (!still_there())
            return kSnapNoStorage;
        const Json system_setup = fw.get_system_setup();
        int language = -1;
        if (system_setup.contains("sys_attr") && system_setup["sys_attr"].is_object())
            language = system_setup["sys_attr"].value("language_id", -1);
        // The DICOM file is saved beside its place and renamed into it:
        // there, it is whole.
        errno = 0;
        Jpg2Dicom(jpeg_path, path, w, h, snapshot_dicom_patient(patient, language));
        struct stat st;
        const bool dicom_ok = stat(fs_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
        if (const char *why = written(dicom_ok, path); !is_ok(why))
            return why;
        LOGD("Jpg2Dicom done : %s\n ", path.c_str());
        if (!still_there())
            return kSnapNoStorage;
        unlink(fs_path(jpeg_path).c_str());
        made.forget(jpeg_path);
        LOGD("snap done: %s -- %llums\n ", path.c_str(), static_cast<unsigned long long>(now_ms() - start));
    }

    made.keep();
    if (m.lite) {
        if (frames.format == 2)
            Save_Photo_info_MED(w, h, status, storage, file_name, path, thumb_path, copy_path, patient, when);
        else
            Save_Photo_info_4k_lite(w, h, status, storage, file_name, path, thumb_path, when);
    } else if (m.product != 4 || frames.format != 2) {
        Save_Photo_info(w, h, status, storage, file_name, path, thumb_path, when);
    }
    return ST_OK;
}

// The bursts the requests posted and what the writer made of each. One
// burst is in the snapshot context at a time; the writer claims the ticket
// of the request that posted it and answers it there.
struct Bursts {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t seq = 0;
    uint64_t pending = 0; // the posted burst not yet claimed
    std::chrono::steady_clock::time_point pending_since;
    std::map<uint64_t, std::string> results;
};

Bursts &bursts() {
    static Bursts *b = new Bursts; // threads may still reach it at exit
    return *b;
}

// How long a request waits for its photos: far beyond the capture and the
// writes of four full-size pictures on a slow card. A burst not claimed by
// then is taken as lost (the snapshot threads stopped meanwhile).
constexpr std::chrono::seconds kBurstLimit{60};

} // namespace

int snapshot_request(Framework &fw, int frames, int format, std::string *status) {
    Bursts &b = bursts();
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lk(b.mu);
        if (b.pending && std::chrono::steady_clock::now() - b.pending_since < kBurstLimit)
            return -2;
        ticket = ++b.seq;
        b.pending = ticket;
        b.pending_since = std::chrono::steady_clock::now();
    }
    snapshot_set_handler(snapshot_write_frames);
    const int r = snapshot_post_request(fw, frames, format);
    std::unique_lock<std::mutex> lk(b.mu);
    if (r != 0) {
        if (b.pending == ticket)
            b.pending = 0;
        return r;
    }
    // The snapshot threads stopping meanwhile (the media core released)
    // take the burst with them: not ready, and no wait for nothing.
    const auto until = std::chrono::steady_clock::now() + kBurstLimit;
    bool answered = false, stopped = false;
    while (true) {
        answered = b.results.count(ticket) != 0;
        if (answered || stopped || std::chrono::steady_clock::now() >= until)
            break;
        b.cv.wait_for(lk, std::chrono::milliseconds(100));
        stopped = !fw.snap_thread_run[0].load() || !fw.snap_thread_run[1].load();
    }
    std::string outcome = answered ? b.results[ticket] : std::string(stopped ? ST_NOT_READY : ST_PARAM);
    b.results.erase(ticket);
    if (!answered && b.pending == ticket)
        b.pending = 0;
    if (status)
        *status = outcome;
    return 0;
}

std::string snapshot_write_burst(Framework &fw, const SnapshotFrames &frames) {
    std::string outcome = ST_OK;
    if (frames.count <= 0) {
        outcome = kSnapNoPicture;
    } else if (frames.format < 0 || frames.format > 2) {
        outcome = ST_PARAM; // not a format this writer makes
    } else {
        const time_t now = time(nullptr);
        struct tm when {};
        localtime_r(&now, &when);
        const Model m = model_of(fw);
        // The burst is written last frame first, so the plain stamp is the last file.
        for (int n = frames.count; n >= 1; --n) {
            const char *why = ST_PARAM;
            try {
                why = write_one(fw, m, frames, n, when);
            } catch (const std::exception &e) {
                LOGE("snapshot %d: %s\n", n, e.what());
            }
            if (outcome == ST_OK && !is_ok(why))
                outcome = why;
        }
    }
    return outcome;
}

void snapshot_write_frames(Framework &fw, const SnapshotFrames &frames) {
    Bursts &b = bursts();
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lk(b.mu);
        ticket = b.pending;
        b.pending = 0;
    }
    const std::string outcome = snapshot_write_burst(fw, frames);
    if (!ticket)
        return;
    std::lock_guard<std::mutex> lk(b.mu);
    // An answer nobody waits for any more (the wait ended) goes in time.
    while (b.results.size() > 8)
        b.results.erase(b.results.begin());
    b.results[ticket] = outcome;
    b.cv.notify_all();
}
