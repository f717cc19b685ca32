// Picture resources: uploads arrive as base64 data URLs, are stored under
// /mnt/appsconfig and drawn unscaled into their region.
#define LOG_SOURCE_NAME "osd_other.cpp"

#include "osd_engine.h"
#include "osd_tables.h"

#include "../board/board.h"
#include "hostroot.h"
#include "log.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns uploaded pictures into files, and files into regions on the main encoder. Adding or
// replacing cuts off the data URL prefix, writes the decoded bytes and records the path in the
// resource's JSON. If the resource is to be on screen, that JSON goes to osd_resource_create_img,
// which reads the file back. The slot in layout_regions, indexed by layout and resource id, is the
// shared state: negative means nothing is on screen, otherwise it holds the region handle that
// replacing and deleting release first.
const char *kPngPrefix = "data:image/png;base64,";
const char *kJpegPrefix = "data:image/jpeg;base64,";

// The prefix found (PNG first) is cut off; -1 when the URL names another type.
int take_prefix(std::string &url) {
    // Text in front of the prefix goes too, which leaves bare base64 in url. The index returned, 0
    // for PNG and 1 for JPEG, later picks the file extension.
    for (int ext = 0; ext < 2; ++ext) {
        const char *p = ext == 0 ? kPngPrefix : kJpegPrefix;
        size_t at = url.find(p);
        if (at != std::string::npos) {
            url.erase(0, at + strlen(p));
            return ext;
        }
    }
    return -1;
}

// Writes the decoded picture and returns its img_path; a picture above the
// limit is not written (drawing it then finds no file).
std::string store_picture(int ext, int layout, int id, const std::string &b64) {
    const std::string bytes = base64_decode(b64);
    const char *name = osd_img_file_name(ext, layout, id);
    const std::string img_path = std::string("/mnt/appsconfig/") + name;
    if (bytes.size() <= OSD_PICTURE_MAX) {
        std::ofstream out(fs_path(img_path), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return img_path;
}

void remove_picture(const std::string &img_path) { unlink(fs_path(root_path(img_path.c_str())).c_str()); }

} // namespace

// Layout 1, id 3 at 09:05:07 UTC gives "1_3_957.png", as the numbers are not padded. The next call
// overwrites the static buffer, so store_picture copies the name at once.
const char *osd_img_file_name(int ext, int layout, int id) {
    static char buf[56];
    time_t now = time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    snprintf(buf, sizeof buf, "%d_%d_%d%d%d.%s", layout, id, t.tm_hour, t.tm_min, t.tm_sec, ext == 0 ? "png" : "jpg");
    return buf;
}

// Works on its own copy of res and throws when a required key is missing. Returns -2 when the file
// is absent, -3 when it cannot be decoded and -1 for the other failures; once the region exists,
// each failure destroys it again.
int osd_resource_create_img(int layout, Json res) {
    const int id = res.at("id").get<int>();
    const std::string img_path = res.at("img_path").get<std::string>();
    if (layout < 0 || layout >= OSD_LAYOUT_MAX || id < 0 || id >= OSD_RESOURCE_MAX)
        return -1;
    const int x = res.at("position").at("x").get<int>();
    const int y = res.at("position").at("y").get<int>();
    const int layer = res.at("layer").get<int>();
    const int w = res.at("size").at("w").get<int>();
    const int h = res.at("size").at("h").get<int>();
    const int visible = res.contains("visible") ? res["visible"].get<int>() : 1;
    const int handle = osd_rgn_create(x, y, w, h, layer, 0, visible);
    if (handle < 0)
        return -1;
    // Both sides are rounded up to 16, so a 100 x 50 region gets a 112 x 64 bitmap. The zeroed
    // pixels that the picture does not cover stay transparent.
    RgnBitmap bmp{0, osd_align16(w), osd_align16(h), nullptr};
    bmp.data = calloc(static_cast<size_t>(bmp.width) * bmp.height, 4);
    if (!bmp.data) {
        LOGW("fatal error!UI malloc fail!\n");
        osd_rgn_destroy(handle, 0);
        return -1;
    }
    const std::string file = fs_path(root_path(img_path.c_str()));
    LOGD("img_path.c_str(),%s \n", img_path.c_str());
    SDL_Surface *dst = SDL_CreateRGBSurfaceWithFormatFrom(bmp.data, bmp.width, bmp.height, 32, bmp.width * 4,
                                                          SDL_PIXELFORMAT_ARGB8888);
    int ret = 0;
    SDL_Surface *img = nullptr;
    if (!dst) {
        LOGE("SDL_CreateRGBSurfaceWithFormatFrom failed\n");
        ret = -1;
    } else if (access(file.c_str(), F_OK) != 0) {
        LOGE("Image not exist!\n");
        ret = -2;
    } else if (!(img = IMG_Load(file.c_str()))) {
        LOGE("SDL_LoadBMP failed\n");
        ret = -3;
    }
    if (ret != 0) {
        if (dst)
            SDL_FreeSurface(dst);
        // The surface only borrows bmp.data and SDL does not free it, so the buffer needs its own
        // free once the surface is gone.
        free(bmp.data);
        osd_rgn_destroy(handle, 0);
        return ret;
    }
    LOGD("SDL_img->w %d, SDL_img->h %d\n", img->w, img->h);
    // A plain copy: transparent pixels of the picture stay transparent.
    SDL_SetSurfaceBlendMode(img, SDL_BLENDMODE_NONE);
    SDL_Rect at{0, 0, img->w, img->h};
    SDL_BlitSurface(img, nullptr, dst, &at);
    SDL_FreeSurface(img);
    SDL_FreeSurface(dst);
    soc_rgn_set_bitmap(handle, &bmp);
    free(bmp.data);
    // Stored last, so a failure above cannot leave the handle of a destroyed region in the slot.
    osd_tables().layout_regions[layout][id] = handle;
    return 0;
}

int osd_resource_add_img(int layout, Json &resources, Json &res, std::string url, int layout_switch, int osd_state) {
    if (layout < 0 || layout >= OSD_LAYOUT_MAX) {
        LOGE("layout id error!\n");
        return -1;
    }
    const int ext = take_prefix(url);
    if (ext < 0)
        return -1;
    bool used[OSD_RESOURCE_MAX] = {};
    for (const Json &r : resources) {
        auto it = r.find("id");
        if (it != r.end() && it->is_number_integer() && it->get<int>() >= 0 && it->get<int>() < OSD_RESOURCE_MAX)
            used[it->get<int>()] = true;
    }
    int id = -1;
    for (int i = 0; i < OSD_RESOURCE_MAX && id < 0; ++i)
        if (!used[i])
            id = i;
    if (id < 0)
        return -1;
    // With ids 0, 1 and 3 listed, the new resource gets id 2 and layer 3, the count before it is
    // added.
    res["layer"] = static_cast<int>(resources.size());
    res["img_path"] = store_picture(ext, layout, id, url);
    res["id"] = id;
    int ret = 0;
    if (layout_switch == 1 && osd_state == 1)
        ret = osd_resource_create_img(layout, res);
    // The resource is listed even when drawing it failed; ret then carries the error.
    resources.push_back(res);
    return ret;
}

int osd_resource_set_img(int layout, Json &res, std::string url) {
    const int id = res.at("id").get<int>();
    if (layout < 0 || layout >= OSD_LAYOUT_MAX || id < 0 || id >= OSD_RESOURCE_MAX)
        return -1;
    const bool png = url.find(kPngPrefix) != std::string::npos;
    if (png)
        LOGD("1img_base64.size() %d\n", static_cast<int>(url.size()));
    const int ext = take_prefix(url);
    // An unsupported type ends here, before the old region or file is touched.
    if (ext < 0)
        return -1;
    LOGD("img_base64.size() %d\n", static_cast<int>(url.size()));
    int &slot = osd_tables().layout_regions[layout][id];
    const bool shown = slot >= 0;
    if (shown) {
        osd_rgn_destroy(slot, 0);
        slot = -1;
    }
    // The file name holds the time only to the second, so a replacement within the same second
    // gets the same path. Removing after storing would then delete the new picture.
    remove_picture(res.at("img_path").get<std::string>());
    res["img_path"] = store_picture(ext, layout, id, url);
    return shown ? osd_resource_create_img(layout, res) : 0;
}

int osd_resource_del_img(int layout, int id, const std::string &img_path) {
    if (layout < 0 || layout >= OSD_LAYOUT_MAX) {
        LOGE("layout id error!\n");
        return -1;
    }
    if (id < 0 || id >= OSD_RESOURCE_MAX) {
        LOGE("resource id error!\n");
        return -1;
    }
    // When osd_layout_delete calls this, the slot is already cleared and only the file is left to
    // remove.
    int &slot = osd_tables().layout_regions[layout][id];
    if (slot >= 0) {
        osd_rgn_destroy(slot, 0);
        slot = -1;
    }
    remove_picture(img_path);
    return 0;
}
