#include "framework.h"

#include "api_types.h"
#include "factory_documents.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"

#include <cstring>

Framework *g_framework = nullptr;

namespace {

struct DocFile {
    DocId id;
    const char *name;
    const char *file; // below <root>/config/, or an absolute device path
    bool shared;      // another process writes the file too
};

// Who writes the settings files.
//
// Every document has one writer, vidcore, which keeps it in memory and
// saves it under the document's guard, except the two marked shared: the
// device's web service changes them as well, from its own process and
// without vidcore's copy:
//   - network_setup.json: the web service stores the /network changes
//     ("lan", "wifi", "ap"); vidcore moves "ports"."rtsp" (/stream "rtsp").
//   - hardware.json: the web service stores the first-use and HDCP flags
//     (/hardware); vidcore writes the factory language and the rugged
//     settings.
// A writer of a shared file takes the exclusive flock on "<file>.lock"
// beside it (shared_document_update, the one implementation both processes
// link), reads the file afresh under that lock, writes back only the
// members its request changed over what it read, and lets go: vidcore's
// save_setup carries the members that differ from the file as vidcore last
// read or wrote it, then takes the merged file as its document. Readers need
// no lock, since every write is a rename of a whole file. A program added
// later that changes one of these files follows the same rule, or asks one
// of the two writers to make the change.
const DocFile kDocs[DOC_COUNT] = {
    {DOC_PRODUCT, "product_setup", "product_setup.json", false},
    {DOC_PTZ, "ptz_setup", "ptz_setup.json", false},
    {DOC_EXTERNAL, "external_setup", "external_setup.json", false},
    {DOC_CAMERA, "camera_setup", "camera_setup.json", false},
    {DOC_VIDEO, "video_setup", "video_setup.json", false},
    {DOC_AUDIO, "audio_setup", "audio_setup.json", false},
    {DOC_STREAM, "stream_setup", "stream_setup.json", false},
    {DOC_NETWORK, "network_setup", "network_setup.json", true},
    {DOC_SYSTEM, "system_setup", "system_setup.json", false},
    {DOC_NDI, "ndi_setup", "ndi_setup.json", false},
    {DOC_STORAGE, "storage_setup", "storage_setup.json", false},
    {DOC_OSD, "osd_setup", "osd_setup.json", false},
    {DOC_MEDIAPLAYER, "mediaplayer_setup", "mediaplayer_setup.json", false},
    {DOC_SCHEDULED_TASK, "scheduled_task_list", "scheduled_task_list.json", false},
    {DOC_PTZKEYBOARD, "ptzkeyboard_setup", "ptzkeyboard_setup.json", false},
    {DOC_CTRLLIST, "ctrllist_setup", "ctrllist_setup.json", false},
    {DOC_PRODUCT_LIST, "product_list", "product_list.json", false},
    {DOC_HARDWARE, "hardware_setup", "/mnt/hardware/hardware.json", true},
    {DOC_LENSINFO, "lensinfo", "/mnt/hardware/lensinfo.json", false},
};

constexpr const char *kLensFallback = "/mnt/apps/config/lensinfo.json";

int int_at(const Json &j, const char *key, int dflt) {
    auto it = j.find(key);
    if (it != j.end() && it->is_number())
        return it->get<int>();
    return dflt;
}

// The board variants no product table tells apart: the bridge chips' board
// flags and buses, which product_setup.json names for the unit it sits on.
void apply_board_variant(ProductConfig &cfg, const Json &product) {
    cfg.kx480_board = int_at(product, "kx480_board", cfg.kx480_board) != 0;
    cfg.sdi_direct = int_at(product, "sdi_direct", cfg.sdi_direct) != 0;
    cfg.single_clock_select = int_at(product, "single_clock_select", cfg.single_clock_select) != 0;
    cfg.aux_i2c_bus = int_at(product, "aux_i2c_bus", cfg.aux_i2c_bus);
    cfg.lt6911_i2c_bus = int_at(product, "lt6911_i2c_bus", cfg.lt6911_i2c_bus);
    cfg.loop_out_chip = int_at(product, "loop_out_chip", cfg.loop_out_chip) != 0;
}

} // namespace

const char *doc_name(DocId id) { return id >= 0 && id < DOC_COUNT ? kDocs[id].name : ""; }

Framework::Framework(const std::string &config_root) : Framework(config_root, framework_default_steps()) {}

Framework::Framework(const std::string &config_root, FrameworkSteps steps)
    : config_root_(fs_path(config_root)), steps_(std::move(steps)) {
    while (config_root_.size() > 1 && config_root_.back() == '/')
        config_root_.pop_back();
    for (const DocFile &d : kDocs) {
        ConfigDocument &doc = docs_[d.id];
        doc.name = d.name;
        doc.path = d.file[0] == '/' ? fs_path(d.file) : config_root_ + "/config/" + d.file;
        doc.shared = d.shared;
        // What a power cut in the middle of a save left behind.
        settings_file_remove_stale(doc.path, doc.shared);
        if (d.id == DOC_LENSINFO) {
            // The factory lens table may be missing on a board that was never
            // calibrated: the shipped table stands in, and a save writes the
            // calibrated copy to the factory place.
            if (load_json_file(doc.path, doc.doc) != 0 &&
                load_json_file(fs_path(kLensFallback), doc.doc) != 0)
                LOGW("no lens table, lens functions stay idle\n");
            doc.on_disk = doc.doc;
            continue;
        }
        // A damaged document gives way to the factory one the program was
        // built with, so one bad file never keeps the device from starting.
        const char *factory = factory_document_text(d.file);
        if (config_document_load(doc, factory ? factory : "") < 0)
            return;
    }

    const Json &product = docs_[DOC_PRODUCT].doc;
    product_id_ = int_at(product, "product_id", 0);
    lens_id_ = int_at(product, "lens_id", int_at(docs_[DOC_HARDWARE].doc, "lens_id", 0));
    apply_board_variant(product_config_init(product_id_), product);
    workmode_id_ = int_at(product, "workmode_id", product_config().factory_workmode);
    product_config().rack_position = int_at(product, "rack_position", 0);
    if (product.contains("ui_program") && product["ui_program"].is_string())
        product_config().ui_program = product["ui_program"].get<std::string>();
    {
        const int menu = int_at(product, "osd_menu", 0);
        if (menu != 0 && menu != 1)
            LOGW("product_setup osd_menu %d is neither 0 nor 1: the on-screen menu stays off\n", menu);
        product_config().osd_menu = menu == 1 ? 1 : 0;
    }

    const Json &sys = docs_[DOC_SYSTEM].doc;
    log_set_save(int_at(sys, "log_save_enable", 0));
    gforce_enable = int_at(product, "gforce_enable", int_at(sys, "gforce_enable", 0));
    audio_switch = 1;

    {
        GlobalParams gp;
        global_params_image_init(&gp);
        gp.product_id = product_id_;
        gp.work_mode = workmode_id_;
        global_params_set(&gp, GP_PRODUCT_ID);
        global_params_set(&gp, GP_WORK_MODE);
        // Web use counts as present until the first idle evaluation finds
        // the web service's flag file.
        memset(&gp.activity, 0, sizeof gp.activity);
        gp.activity.web_active = 1;
        global_params_set(&gp, GP_ACTIVITY);
    }
    fill_ndi_params();
    fill_panel_info();

    g_framework = this;

    // What the rest of the daemon hangs on the construction.
    steps_start(*this, StepPhase::construction);
    ok_ = true;
}

Framework::~Framework() {
    if (ok_)
        steps_release(*this, StepPhase::construction);
    if (g_framework == this)
        g_framework = nullptr;
}

int Framework::mppcore_start() { return step_run(*this, "mppcore_start"); }

int Framework::mppcore_release() { return step_run(*this, "mppcore_release"); }

ConfigDocument *Framework::document(const std::string &name) {
    for (const DocFile &d : kDocs)
        if (name == d.name)
            return &document(d.id);
    return nullptr;
}

int Framework::save_setup(const std::string &name) {
    for (const DocFile &d : kDocs)
        if (name == d.name)
            return save_setup(d.id);
    LOGE("save_setup: unknown document %s\n", name.c_str());
    return -1;
}

int Framework::save_setup(DocId id) {
    // A save may change the document (a shared file's merge, the return to
    // the file after a failed write), possibly with no guard held before it.
    int r = config_document_save(docs_[id]);
    touched(id);
    return r;
}

int save_setup_answered(Framework &fw, DocId id, Json &reply) {
    if (fw.save_setup(id) == 0)
        return 0;
    reply_set(reply, RSP_SAVE_FAILED, ST_SAVE_FAILED);
    return -1;
}

Json Framework::copy_of(DocId id) const {
    std::lock_guard<std::recursive_mutex> lk(docs_[id].guard);
    return docs_[id].doc;
}

std::shared_ptr<const std::string> Framework::text_of(DocId id) {
    uint64_t now = changes_[id].load(std::memory_order_acquire);
    {
        std::lock_guard<std::mutex> lk(text_mutex_);
        const DocText &t = texts_[id];
        if (t.text && t.changes == now)
            return t.text;
    }
    std::shared_ptr<const std::string> text;
    {
        std::lock_guard<std::recursive_mutex> lk(docs_[id].guard);
        now = changes_[id].load(std::memory_order_acquire);
        text = std::make_shared<const std::string>(api_dump(docs_[id].doc));
    }
    std::lock_guard<std::mutex> lk(text_mutex_);
    DocText &t = texts_[id];
    if (!t.text || now >= t.changes) {
        t.changes = now;
        t.text = text;
    }
    return text;
}

int Framework::http_port() const {
    std::lock_guard<std::recursive_mutex> lk(docs_[DOC_NETWORK].guard);
    const Json &n = docs_[DOC_NETWORK].doc;
    auto ports = n.find("ports");
    if (ports != n.end() && ports->is_object())
        return int_at(*ports, "http", 80);
    return 80;
}

int Framework::api_port() const { return http_port() + 8888; }

int Framework::get_audio_setup_switch() const {
    std::lock_guard<std::recursive_mutex> lk(docs_[DOC_AUDIO].guard);
    return int_at(docs_[DOC_AUDIO].doc, "switch", 1);
}

int Framework::is_encode_path_active() const {
    if (!is_box_product(product_id_))
        return 1;
    return video_module_ready.load() && input_status[0].load() && input_status[1].load() ? 1 : 0;
}

NdiEncodeParams Framework::ndi_params() const {
    std::lock_guard<std::mutex> lk(ndi_mutex_);
    return ndi_;
}

void Framework::set_ndi_params(const NdiEncodeParams &p) {
    std::lock_guard<std::mutex> lk(ndi_mutex_);
    ndi_ = p;
}

void Framework::fill_ndi_params() {
    NdiEncodeParams p = ndi_params_from_setup();
    set_ndi_params(p);
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.ndi_encode = p;
    global_params_set(&gp, GP_NDI_ENCODE_PARAMS);
}

NdiEncodeParams Framework::refresh_ndi_params() {
    NdiEncodeParams p = ndi_params_from_setup();
    std::lock_guard<std::mutex> lk(ndi_mutex_);
    p.main_bitrate = ndi_.main_bitrate;
    p.sub_bitrate = ndi_.sub_bitrate;
    ndi_ = p;
    return p;
}

NdiEncodeParams Framework::ndi_params_from_setup() {
    NdiEncodeParams p{};
    std::lock_guard<std::recursive_mutex> lk(docs_[DOC_NDI].guard);
    Json &ndi = doc(DOC_NDI); // mode 3 below writes its key interval back
    auto si = ndi.find("sysinfo");
    if (si != ndi.end() && si->is_object()) {
        p.ndi_switch = int_at(*si, "switch", 0);
        p.mode_id = int_at(*si, "mode_id", 0);
        p.bitrate = int_at(*si, "bitrate", 0);
        Json *list = nullptr;
        if (si->contains("mode_list"))
            list = &(*si)["mode_list"];
        else if (ndi.contains("mode_list"))
            list = &ndi["mode_list"];
        if (list && list->is_array() && p.mode_id >= 0 && p.mode_id < (int)list->size() &&
            (*list)[p.mode_id].is_object()) {
            Json &mode = (*list)[p.mode_id];
            p.pixel_compress = int_at(mode, "pixel_compress", 0);
            p.keyinterval = int_at(mode, "keyinterval", 0);
            p.gop = int_at(mode, "gop", int_at(mode, "GOP", 0));
            if (p.mode_id == 3) {
                // Mode 3 only works with a 20-frame key interval.
                p.keyinterval = p.gop = 20;
                mode["keyinterval"] = 20;
                if (mode.contains("GOP"))
                    mode["GOP"] = 20;
                else
                    mode["gop"] = 20;
            }
        }
    }
    return p;
}

void Framework::get_panel_info(PanelInfo *out) const {
    if (!out)
        return;
    std::lock_guard<std::mutex> lk(panel_mutex_);
    *out = panel_;
}

void Framework::set_panel_info(const PanelInfo &in) {
    std::lock_guard<std::mutex> lk(panel_mutex_);
    panel_ = in;
}

void Framework::fill_panel_info() {
    PanelInfo p;
    memset(&p, 0, sizeof p);
    p.lt6911_fd = p.lt8619c_fd = p.lt9211c_fd = p.gv7601_spi = p.sdi_tx_spi = -1;
    {
        std::lock_guard<std::recursive_mutex> lk(docs_[DOC_VIDEO].guard);
        const Json &video = docs_[DOC_VIDEO].doc;
        auto vo = video.find("vo");
        if (vo != video.end() && vo->is_array()) {
            for (const Json &o : *vo) {
                if (!o.is_object())
                    continue;
                if (int_at(o, "switch", 1) == 1) {
                    p.width = int_at(o, "width", 0);
                    p.height = int_at(o, "height", 0);
                    p.fps = int_at(o, "framerate", int_at(o, "fps", 0));
                    p.interlaced = int_at(o, "interlaced", 0);
                    p.sdi_level_a = int_at(o, "sdimode", 0);
                    p.loop_out_switch = int_at(o, "loop_out_switch", 0);
                    break;
                }
            }
        }
        auto gsv = video.find("gsv2001");
        if (gsv != video.end() && gsv->is_object())
            p.edid_mode = int_at(*gsv, "edid_mode", 0);
    }
    {
        std::lock_guard<std::recursive_mutex> lk(docs_[DOC_SYSTEM].guard);
        const Json &sys = docs_[DOC_SYSTEM].doc;
        auto lp = sys.find("lowpower_mode");
        if (lp != sys.end() && lp->is_object())
            p.output_mode = int_at(*lp, "mode_id", 0);
    }
    const ProductConfig &cfg = product_config();
    p.product_id = product_id_;
    p.work_mode = workmode_id_.load();
    p.api_port = http_port();
    p.kx480_board = cfg.kx480_board;
    p.sdi_direct = cfg.sdi_direct;
    p.single_clock_select = cfg.single_clock_select;
    p.aux_i2c_bus = cfg.aux_i2c_bus;
    p.lt6911_i2c_bus = cfg.lt6911_i2c_bus;
    snprintf(p.input.format, sizeof p.input.format, "Not Support");
    set_panel_info(p);
}

