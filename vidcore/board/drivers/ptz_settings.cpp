// The caller part of the internal PTZ context, from the settings documents.
// One function for the daemon's PTZ start and for ptzdrive, so a lens or a
// setting reaches the driver the same way on both.
#include "../board.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// A whole number of the documents as a 32-bit word (see json_to_int32);
// anything else is `fallback`.
int32_t word_of(const Json *v, int32_t fallback) {
    int32_t w = fallback;
    return v != nullptr && json_to_int32(*v, &w) ? w : fallback;
}

int32_t word_at(const Json &j, std::initializer_list<const char *> path, int32_t fallback) {
    return word_of(json_find_path(j, path), fallback);
}

} // namespace

void ptz_context_fill(PtzContext *ctx, const Json &product, const Json &ptz, const Json &camera, const Json &lensinfo,
                      int board_variant) {
    if (ctx == nullptr)
        return;
    const Json *list = json_find_path(product, {"lens_list"});
    int32_t lens_id = word_at(product, {"lens_id"}, 0);
    const size_t entries = list != nullptr && list->is_array() ? list->size() : 0;
    if (lens_id < 0 || size_t(lens_id) >= entries)
        lens_id = 0;
    static const Json kNoLens = Json::object();
    const Json &lens = entries > 0 && (*list)[size_t(lens_id)].is_object() ? (*list)[size_t(lens_id)] : kNoLens;

    ptz_context_reset(ctx);
    const Json *model = json_find_path(lens, {"lens_info"});
    std::snprintf(ctx->lens_model, sizeof ctx->lens_model, "%s",
                  model != nullptr && model->is_string() ? model->get_ref<const std::string &>().c_str() : "");
    ctx->zoom_max = word_at(lens, {"zoommax"}, 100);
    ctx->zoom_min = word_at(lens, {"zoommin"}, 100);
    ctx->lens_id = lens_id;
    ctx->pan_max = word_at(product, {"pan_max"}, 0);
    ctx->tilt_max = word_at(product, {"tilt_max"}, 0);
    const Json *coef = json_find_path(product, {"focuscoef"});
    ctx->coef = coef != nullptr && coef->is_number() ? coef->get<float>() : 1.0f;
    ctx->mcu = word_at(product, {"mcu_online"}, 0);
    ctx->ircut_id = word_at(camera, {"white_balance", "ircut", "selected_id"}, 0);
    // A stored aperture 0 under automatic exposure (modes 0 and 2) would
    // close the iris the exposure then has to fight; those start at 8.
    int32_t aperture = word_at(ptz, {"aperture", "selected_id"}, 0);
    const int32_t exposure = word_at(camera, {"exposure", "mode", "selected_id"}, 0);
    if (aperture == 0 && (exposure == 0 || exposure == 2))
        aperture = 8;
    ctx->aperture_id = aperture;
    ctx->fast_preset = word_at(ptz, {"motion_sync"}, 0) != 0 ? 1 : 0;
    // The table has exactly PTZ_BIAS_COUNT entries whatever the file holds:
    // a shorter list leaves the rest 0, a longer one is cut, and an entry
    // that is not a number counts as 0.
    const Json *bias = json_find_path(lensinfo, {"focusbias"});
    if (bias != nullptr && bias->is_array())
        for (size_t i = 0; i < bias->size() && i < size_t(PTZ_BIAS_COUNT); ++i)
            ctx->focus_bias[i] = word_of(&(*bias)[i], 0);
    ctx->board_variant = board_variant;
}
