// A Framework on a private copy of the factory settings, with the PTZ's
// driver calls going to a recorder instead of the internal PTZ.
#pragma once

#include "framework.h"
#include "framework_root.h"
#include "hostroot.h"
#include "ptz.h"
#include "ptz_internal.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ptztest {

// One driver call as the fake ptz_set_opt saw it. words holds the arity(op) ints copied out of the
// caller's array, so it stays valid after that array is gone.
struct Call {
    int op;
    std::vector<int> words;
};

// Words a PTZOPT carries.
inline int arity(int op) {
    // The recorder copies this many ints from the caller's data. Too large a count reads past the
    // caller's array, too small a one loses words from the log. An op not named here counts as one
    // word, so a new op of another length needs its own case.
    switch (op) {
    case PTZOPT_SET_PTZ_SPEED:
    case PTZOPT_GET_PTZ_SPEED:
    case PTZOPT_GET_HOMING_STATE:
        return 4;
    case PTZOPT_SET_PRESET:
    case PTZOPT_SET_PRESET_REFOCUS:
    case PTZOPT_GET_POSITION:
        return 6;
    case PTZOPT_SET_ZOOM_FOCUS:
    case PTZOPT_GET_ZOOM_FOCUS_RELATIVE:
    case PTZOPT_SET_ZOOM_FOCUS_RELATIVE:
    case PTZOPT_PAN_TILT_MOVE:
    case PTZOPT_SET_PAN_TILT:
    case PTZOPT_GET_PAN_TILT:
    case PTZOPT_GET_FOCUS_RANGE:
    case PTZOPT_GET_ZOOM_RANGE:
        return 2;
    case PTZOPT_BURNIN:
    case PTZOPT_LENS_ADJUST:
    case PTZOPT_AF_TRIGGER:
    case PTZOPT_PROBE:
        return 0;
    default:
        return 1;
    }
}

inline bool is_getter(int op) {
    return op == PTZOPT_GET_POSITION || op == PTZOPT_GET_PAN_TILT || op == PTZOPT_GET_FOCUS_RELATIVE ||
           op == PTZOPT_GET_ZOOM_SPEED || op == PTZOPT_GET_HOMING_STATE || op == PTZOPT_PROBE;
}

// What the recorder answers and what it was told. One instance; the peers'
// plain function pointers reach it through this.
struct Recorder {
    // Not recursive: a seam that holds it must not call another seam that locks, such as time_ms.
    std::mutex mu;
    std::vector<Call> calls; // setters only
    ptzctrl pose{1, 100, 100, 0, 4500, 18000};
    int focus_relative = 256;
    bool running = true;
    int probes_until_ready = 0; // -1: never
    int probes = 0;
    int exits = 0;
    int inits = 0;
    uint64_t now_ms = 1000000;
    std::vector<std::pair<int, int>> vcm_calls; // (what, value)

    static Recorder &get() {
        static Recorder r;
        return r;
    }
    // Swapping empties the log under the lock, so each take() returns just the calls made since
    // the previous one.
    std::vector<Call> take() {
        std::lock_guard<std::mutex> lk(mu);
        std::vector<Call> c;
        c.swap(calls);
        return c;
    }
};

// The recorder tests this pointer only for null and keeps its own state in Recorder, so one zeroed
// context serves every test.
inline PtzContext *fake_context() {
    static PtzContext c{};
    return &c;
}

inline void install_recorder() {
    Recorder &r = Recorder::get();
    {
        // The recorder outlives each test, so its fields go back to their defaults here, matching
        // the member initialisers.
        std::lock_guard<std::mutex> lk(r.mu);
        r.calls.clear();
        r.pose = ptzctrl{1, 100, 100, 0, 4500, 18000};
        r.focus_relative = 256;
        r.running = true;
        r.probes_until_ready = 0;
        r.probes = r.exits = r.inits = 0;
        r.now_ms = 1000000;
        r.vcm_calls.clear();
    }
    // Resetting first means a seam not replaced below holds its reset value and nothing from an
    // earlier test.
    ptz_seams_reset();
    PtzSeams &p = ptz_seams();
    p.ptz_context_slot = [](Framework &) { return fake_context(); };
    // Unlike the slot above, this turns null once running is false, which is how callers see a
    // stopped PTZ.
    p.ptz_context_of = [](Framework &) { return Recorder::get().running ? fake_context() : nullptr; };
    p.ptz_init = [](PtzContext *) {
        Recorder &rec = Recorder::get();
        std::lock_guard<std::mutex> lk(rec.mu);
        ++rec.inits;
        return 0;
    };
    p.ptz_exit = [](PtzContext *) {
        Recorder &rec = Recorder::get();
        std::lock_guard<std::mutex> lk(rec.mu);
        ++rec.exits;
        // Stays false until install_recorder or the test sets it again; ptz_init only counts.
        rec.running = false;
    };
    p.ptz_set_opt = [](PtzContext *ctx, int op, int *data) {
        Recorder &rec = Recorder::get();
        std::lock_guard<std::mutex> lk(rec.mu);
        // Probes are answered before the context and running checks. With probes_until_ready = 2,
        // probes 1 and 2 return -1 and the third returns 0; with -1 none succeeds.
        if (op == PTZOPT_PROBE) {
            ++rec.probes;
            return rec.probes_until_ready >= 0 && rec.probes > rec.probes_until_ready ? 0 : -1;
        }
        if (ctx == nullptr || !rec.running)
            return -1;
        const int n = arity(op);
        // Ops without words may pass null; their log entry gets an empty word list.
        if (n > 0 && data == nullptr)
            return -1;
        switch (op) {
        case PTZOPT_GET_POSITION:
            std::memcpy(data, &rec.pose, sizeof rec.pose);
            return 0;
        case PTZOPT_GET_PAN_TILT:
            data[0] = rec.pose.pan;
            data[1] = rec.pose.tilt;
            return 0;
        case PTZOPT_GET_FOCUS_RELATIVE:
            data[0] = rec.focus_relative;
            return 0;
        case PTZOPT_GET_ZOOM_SPEED:
            data[0] = 5;
            return 0;
        case PTZOPT_GET_HOMING_STATE:
            for (int i = 0; i < 4; ++i)
                data[i] = 1;
            return 0;
        default:
            break;
        }
        // Reached by every op not answered above, including the remaining GET ones: the caller's
        // words are logged, data is left as it was and the result is 0.
        rec.calls.push_back(Call{op, std::vector<int>(data, data + n)});
        return 0;
    };
    p.ptz_lens_adjust_requested = [](PtzContext *) { return 0; };
    p.lidar_control = [](int on) { return on; };
    p.lidar_read_distance = [](LidarReading *) { return -1; };
    p.lidar_ready = [] { return -1; };
    // The cast gives the lambda a typed pointer as its return type; a bare nullptr would make it
    // std::nullptr_t.
    p.orvikcam_vcm_of = [](Framework &) { return static_cast<OrvikcamVcm *>(nullptr); };
    // Time stands still unless the test moves now_ms; the sleep below returns at once and does not
    // advance it.
    p.time_ms = [] {
        Recorder &rec = Recorder::get();
        std::lock_guard<std::mutex> lk(rec.mu);
        return rec.now_ms;
    };
    p.sleep_ms = [](int) {};
}

// Calls of op 7 with words 1 and 2, then op 9 with none, give "7:1:2 9 ". The trailing space is
// part of the text to compare with.
inline std::string ops_text(const std::vector<Call> &calls) {
    std::string s;
    for (const Call &c : calls) {
        s += std::to_string(c.op);
        for (int w : c.words)
            s += ":" + std::to_string(w);
        s += " ";
    }
    return s;
}

class PtzFixture : public ::testing::Test {
  protected:
    void SetUp() override { install_recorder(); }
    void TearDown() override {
        // The framework goes first, while the recorder is still installed, so driver calls made
        // during its shutdown do not reach the real seams.
        root_.drop_framework();
        ptz_seams_reset();
        ptz_state_reset();
    }

    // A device of `product` whose settings `edit` changes before the start.
    void start(int product, const std::function<void(Json &)> &edit_ptz = nullptr,
               const std::function<void(Json &)> &edit_product = nullptr) {
        root_.drop_framework();
        // If an assertion below returns early, fw_ is null and not a pointer to the dropped
        // framework.
        fw_ = nullptr;
        ptz_state_reset();
        ASSERT_TRUE(root_.copy_factory());
        ASSERT_TRUE(root_.edit("product_setup", [&](Json &prod) {
            // Set before edit_product runs, so that edit sees the new id and can still override
            // it.
            prod["product_id"] = product;
            if (edit_product)
                edit_product(prod);
        }));
        if (edit_ptz) {
            ASSERT_TRUE(root_.edit("ptz_setup", edit_ptz));
        }
        fw_ = &root_.make_framework();
        ASSERT_TRUE(fw_->ok());
    }

    std::string config(const char *name) const { return root_.path() + "/mnt/appsconfig/config/" + name; }
    // Reads the settings as saved on disk, where ptz_doc() asks the framework; a failed load gives
    // a null Json.
    Json file_doc() const {
        Json d;
        if (load_json_file(config("ptz_setup.json"), d) != 0)
            return Json();
        return d;
    }
    Json ptz_doc() { return fw_->get_ptz_setup(); }

    // Any option other than getinfo or setinfo goes to control. The handler's return code is
    // dropped, so tests judge by the reply, which stays an empty object if nothing is written to
    // it.
    Json call(const char *option, const Json &body) {
        Json reply = Json::object();
        const std::string text = body.dump();
        if (std::string(option) == "getinfo")
            ptz_module_getinfo(*fw_, text, reply);
        else if (std::string(option) == "setinfo")
            ptz_module_setup(*fw_, text, reply);
        else
            ptz_module_control(*fw_, text, reply);
        return reply;
    }
    Json control(int opid, const Json &data = Json()) {
        Json body{{"group", "ptz"}, {"opt", "control"}, {"opid", opid}};
        // Null data leaves the key out altogether, so the handler sees a request without "data".
        if (!data.is_null())
            body["data"] = data;
        return call("control", body);
    }
    Json opt(const char *option, const std::string &name, const Json &data = Json()) {
        Json body{{"group", "ptz"}, {"opt", name}};
        if (!data.is_null())
            body["data"] = data;
        return call(option, body);
    }

    // Each start() returns it to the factory settings.
    FrameworkRoot root_{FrameworkRoot::kEmpty};
    Framework *fw_ = nullptr; // root_'s
};

} // namespace ptztest
