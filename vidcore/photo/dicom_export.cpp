// Photos as DICOM files: the JPEG of a photo wrapped with the patient's
// texts, after a snapshot and when a client saves edited patient data.
#include "dicom.h"

#include "dicom_kit.h"
#include "hostroot.h"
#include "log.h"
#include "photo_list.h"
#include "storage.h"
#include "utf8_text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kNoSuchFile = "file doesn't exist!!!";

std::string field_text(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

// Cuts at a character boundary, so a long name typed in any script stays
// valid UTF-8 in its field.
void copy_text(char *dst, size_t size, const std::string &src) {
    const size_t n = utf8_cut_length(src, size - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

bool all_digits(const std::string &s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The birth date as the DA value YYYYMMDD: from "year-month-day" (as the
// patient records hold it, with or without leading zeros) or from eight
// digits; empty unless it is a date of the calendar.
std::string dicom_date(const std::string &text) {
    std::string y, m, d;
    if (text.size() == 8 && all_digits(text)) {
        y = text.substr(0, 4), m = text.substr(4, 2), d = text.substr(6, 2);
    } else {
        size_t a = text.find('-');
        size_t b = a == std::string::npos ? a : text.find('-', a + 1);
        if (b == std::string::npos)
            return "";
        y = text.substr(0, a), m = text.substr(a + 1, b - a - 1), d = text.substr(b + 1);
    }
    if (!all_digits(y) || !all_digits(m) || !all_digits(d) || y.size() > 4 || m.size() > 2 || d.size() > 2)
        return "";
    int year = std::stoi(y), month = std::stoi(m), day = std::stoi(d);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > days[month - 1] + (month == 2 && leap))
        return "";
    char out[32];
    std::snprintf(out, sizeof out, "%04d%02d%02d", year, month, day);
    return out;
}

// Patient's Sex as DICOM codes it, whichever language the device wrote the
// patient's sex in.
std::string dicom_sex(const std::string &sex) {
    if (sex == "M" || sex == "Male" || sex == "\xE7\x94\xB7") // 男
        return "M";
    if (sex == "F" || sex == "Female" || sex == "\xE5\xA5\xB3") // 女
        return "F";
    return "";
}

bool read_whole(const std::string &path, std::vector<unsigned char> *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

namespace {

// What Jpg2Dicom does; 0 written, -1 no JPEG to read, -2 nothing written
// (the kit refused a step, printed).
int wrap_jpeg(const std::string &jpeg_path, const std::string &dicom_path, int width, int height,
              const dicom_patient_info &patient) {
    const std::string jpeg_file = fs_path(jpeg_path);
    if (access(jpeg_file.c_str(), F_OK) != 0)
        return -1;
    std::vector<unsigned char> jpeg;
    if (!read_whole(jpeg_file, &jpeg)) {
        std::printf("input jpeg error\r\n");
        return -1;
    }
    DICOM_HANDLE h = DICOM_getHandle();
    if (!h) {
        std::printf("DICOM_getHandle error!\n");
        return -2;
    }

    // Empty texts stay the empty values the kit starts every object with.
    const struct {
        int group, element;
        std::string value;
    } texts[] = {
        {0x0010, 0x0010, field_text(patient.name, sizeof patient.name)},
        {0x0010, 0x0020, field_text(patient.id, sizeof patient.id)},
        {0x0010, 0x0030, dicom_date(field_text(patient.birth_date, sizeof patient.birth_date))},
        {0x0010, 0x0040, dicom_sex(field_text(patient.sex, sizeof patient.sex))},
        {0x0008, 0x0060, "CT"},
        {0x0008, 0x0070, "Korvath"},
    };
    for (const auto &t : texts) {
        if (t.value.empty())
            continue;
        int r = DICOM_setTagInfo(h, t.group, t.element, t.value.data(), static_cast<int>(t.value.size()));
        if (r < 0) {
            std::printf("DICOM_setTagInfo failed with %d\n", r);
            DICOM_freeHandle(h);
            return -2;
        }
    }
    int r = DICOM_SetImageSize(h, width, height);
    if (r < 0) {
        std::printf("DICOM_SetImageSize failed with %d\n", r);
        DICOM_freeHandle(h);
        return -2;
    }
    r = DICOM_addJpegData(h, jpeg.data(), static_cast<long>(jpeg.size()));
    if (r < 0) {
        std::printf("DICOM_addJpegData failed with %d\n", r);
        DICOM_freeHandle(h);
        return -2;
    }
    if (access(jpeg_file.c_str(), F_OK) != 0) {
        DICOM_freeHandle(h);
        return -1;
    }
    r = DICOM_saveToFile(h, fs_path(dicom_path).c_str());
    if (r < 0)
        std::printf("DICOM_saveToFile failed with %d\n", r);
    DICOM_freeHandle(h);
    return r < 0 ? -2 : 0;
}

} // namespace

int Jpg2Dicom(const std::string &jpeg_path, const std::string &dicom_path, int width, int height,
              const dicom_patient_info &patient) {
    const int r = wrap_jpeg(jpeg_path, dicom_path, width, height, patient);
    return r == -2 ? 0 : r;
}

int Save_edit_dcm(Json &reply, const Json &data) {
    if (!data.is_object() || !data.contains("file_url") || !data.contains("file_url_j") || !data.contains("width") ||
        !data.contains("height")) {
        reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
        return 0;
    }
    const std::string dicom_path = data["file_url"].get<std::string>();
    const std::string jpeg_path = data["file_url_j"].get<std::string>();
    const int width = data["width"].get<int>();
    const int height = data["height"].get<int>();
    // Only a DICOM photo that a photo list holds is rewritten: any other
    // file of a card (a recording, the card's documents) is not a photo to
    // edit, whatever path a client names.
    if (!storage_path_confined(dicom_path) || !storage_path_confined(jpeg_path) ||
        !photo_list_names_dicom(dicom_path)) {
        LOGE("save_edit_dcm: %s or %s is not a DICOM photo of a storage\n", dicom_path.c_str(), jpeg_path.c_str());
        reply_set(reply, kNoSuchFile, ST_PARAM);
        return 0;
    }

    dicom_patient_info info{};
    auto p = data.find("patient_info");
    if (p != data.end() && p->is_object()) {
        auto text_of = [&](const char *key, char *dst, size_t size) {
            auto it = p->find(key);
            if (it != p->end() && !it->is_null())
                copy_text(dst, size, it->get<std::string>());
        };
        text_of("doctor", info.doctor, sizeof info.doctor);
        text_of("id", info.id, sizeof info.id);
        auto g = p->find("gender");
        if (g != p->end() && !g->is_null()) {
            int gender = g->get<int>();
            copy_text(info.sex, sizeof info.sex, gender == 0 ? "M" : gender == 1 ? "F" : "");
        }
        bool all = true;
        for (const char *key : {"year", "month", "day", "thirdname", "firstname", "secondname"})
            all = all && p->contains(key);
        if (all) {
            const Json &third = (*p)["thirdname"];
            std::string name = (*p)["firstname"].get<std::string>() + " " + (*p)["secondname"].get<std::string>();
            if (!third.is_null())
                name += " " + third.get<std::string>();
            std::string birth = (*p)["year"].get<std::string>() + "-" + (*p)["month"].get<std::string>() + "-" +
                                (*p)["day"].get<std::string>();
            copy_text(info.name, sizeof info.name, name);
            copy_text(info.birth_date, sizeof info.birth_date, birth);
        }
    }
    const int r = wrap_jpeg(jpeg_path, dicom_path, width, height, info);
    if (r == -1)
        reply_set(reply, kNoSuchFile, ST_PARAM);
    else if (r < 0)
        reply_set(reply, RSP_SAVE_FAILED, ST_SAVE_FAILED);
    return 0;
}
