// The /snapshot "photo" group and the snapshot request.
#include "photo.h"
#include "photo_list.h"

#include "api_options.h"
#include "dicom.h"
#include "framework.h"
#include "media.h"
#include "storage.h"
#include "product_config.h"

namespace {

// The medical recorder in patient mode 1 keeps its photos per case.
bool case_layout(Framework &fw) {
    // Without a product config the id comes from the framework, but the answer is still false:
    // patient_mode is known only from the config.
    const ProductConfig *cfg = storage_product_config();
    const int product = cfg ? cfg->product_id : fw.get_product_id();
    return product == 4 && cfg && cfg->patient_mode == 1;
}

} // namespace

namespace {

// The request's "data" (null without one).
Json request_data(Json &req) { return req.contains("data") ? req["data"] : Json(); }

int get_photo_list(Framework &fw, Json &req, Json &reply) {
    if (case_layout(fw))
        Get_Photo_list_MED(reply, request_data(req));
    else
        Get_Photo_list(reply, request_data(req));
    return 0;
}

int del_photo(Framework &fw, Json &req, Json &reply) {
    // Must choose as get_photo_list does: the case form looks the file up in the case's own
    // document and needs case_num, the other in the storage's document.
    if (case_layout(fw))
        Del_photo_4k_lite(reply, request_data(req));
    else
        Del_photo(reply, request_data(req));
    return 0;
}

int save_edit_dcm(Framework &, Json &req, Json &reply) {
    Save_edit_dcm(reply, request_data(req));
    return 0;
}

int unknown_option(Framework &, Json &, Json &reply) {
    reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
    return 0;
}

const ApiOptionTable kPhotoOptions = {
    {
        {"get_photo_list", get_photo_list},
        {"del_photo", del_photo},
        {"save_edit_dcm", save_edit_dcm},
    },
    unknown_option,
};

} // namespace

int takephoto_handler(Framework &fw, Json &req, Json &reply, bool) {
    // Set first, so an option function touches the status only to change it, as unknown_option
    // does.
    reply_set(reply, RSP_OK, ST_OK);
    // Throws when "opt" is missing or no string; the exception is left to the caller.
    kPhotoOptions.run(req.at("opt").get<std::string>(), fw, req, reply);
    return 0;
}
