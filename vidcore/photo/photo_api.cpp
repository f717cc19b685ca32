// The /snapshot "photo" group and the snapshot request.
#include "photo.h"
#include "photo_list.h"

#include "dicom.h"
#include "framework.h"
#include "media.h"
#include "storage.h"
#include "product_config.h"

namespace {

// The medical recorder in patient mode 1 keeps its photos per case.
bool case_layout(Framework &fw) {
    const ProductConfig *cfg = storage_product_config();
    const int product = cfg ? cfg->product_id : fw.get_product_id();
    return product == 4 && cfg && cfg->patient_mode == 1;
}

} // namespace

int takephoto_handler(Framework &fw, Json &req, Json &reply, bool) {
    reply_set(reply, RSP_OK, ST_OK);
    const std::string opt = req.at("opt").get<std::string>();
    const Json data = req.contains("data") ? req["data"] : Json();
    if (opt == "get_photo_list") {
        if (case_layout(fw))
            Get_Photo_list_MED(reply, data);
        else
            Get_Photo_list(reply, data);
    } else if (opt == "del_photo") {
        if (case_layout(fw))
            Del_photo_4k_lite(reply, data);
        else
            Del_photo(reply, data);
    } else if (opt == "save_edit_dcm") {
        Save_edit_dcm(reply, data);
    } else {
        reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
    }
    return 0;
}

int snapshot_request(Framework &fw, int frames, int format) {
    snapshot_set_handler(snapshot_write_frames);
    return snapshot_post_request(fw, frames, format);
}
