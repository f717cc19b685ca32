// The Framework over a copy of the factory settings: loading, saving and the
// steps it runs.
#include "framework.h"
#include "api_types.h"
#include "factory_documents.h"
#include "framework_root.h"
#include "json_parse.h"
#include "product_config.h"
#include "utils.h"
#include "utils_test.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The construction is what these tests check, so each makes its own
// Framework on the root's settings, with only the steps the test gives it:
// what the daemon hangs on a Framework is the wiring's, tested there.
class FrameworkTest : public ::testing::Test {
  protected:
    std::string cfg() const { return root.config_root(); }
    std::string file(const std::string &name) const { return cfg() + "/config/" + name + ".json"; }
    FrameworkRoot root;
};

TEST_F(FrameworkTest, LoadsEveryDocumentAndSavesItWhole) {
    Framework fw(cfg(), {});
    ASSERT_TRUE(fw.ok());
    EXPECT_EQ(g_framework, &fw);
    for (int id = 0; id < DOC_COUNT; ++id)
        EXPECT_TRUE(fw.doc(static_cast<DocId>(id)).is_object()) << doc_name(static_cast<DocId>(id));
    EXPECT_EQ(fw.api_port(), fw.http_port() + 8888);

    // Insertion order survives a save; the file is indented by 4 and ends
    // with a newline; no temporary file is left behind.
    {
        std::lock_guard<std::recursive_mutex> lk(fw.stream_lock());
        fw.doc(DOC_STREAM)["zz_last"] = 1;
        fw.doc(DOC_STREAM)["aa_after"] = 2;
    }
    ASSERT_EQ(fw.save_setup("stream_setup"), 0);
    std::string text;
    ASSERT_TRUE(read_file(file("stream_setup"), &text));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n    \""), std::string::npos);
    EXPECT_LT(text.find("\"zz_last\""), text.find("\"aa_after\""));
    EXPECT_EQ(remove_stale_temporary_files(file("stream_setup")), 0);

    EXPECT_EQ(fw.save_setup("no_such_setup"), -1);
    // hardware_setup goes to the factory folder.
    ASSERT_EQ(fw.save_setup("hardware_setup"), 0);
    EXPECT_TRUE(read_file(root.path() + "/mnt/hardware/hardware.json", &text));
}

// Settings hold passwords: a save leaves the file to its owner alone, and
// keeps a stricter mode someone gave it.
TEST_F(FrameworkTest, SavedDocumentsAreOwnerOnly) {
    Framework fw(cfg(), {});
    ASSERT_TRUE(fw.ok());
    auto mode_after_save = [&](const std::string &name) {
        struct stat st;
        EXPECT_EQ(fw.save_setup(name), 0);
        return stat(file(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    struct Case {
        mode_t before, after;
    } cases[] = {{0644, 0600}, {0666, 0600}, {0600, 0600}, {0640, 0600}, {0400, 0400}};
    for (const Case &c : cases) {
        ASSERT_EQ(chmod(file("stream_setup").c_str(), c.before), 0);
        EXPECT_EQ(mode_after_save("stream_setup"), c.after) << std::oct << c.before;
    }
    // A temporary file left by a power cut does not lend its mode, and a
    // document written anew is owner-only too.
    std::ofstream(file("external_setup") + ".tmp") << "{}";
    ASSERT_EQ(chmod((file("external_setup") + ".tmp").c_str(), 0666), 0);
    ASSERT_EQ(chmod(file("external_setup").c_str(), 0644), 0);
    EXPECT_EQ(mode_after_save("external_setup"), 0600u);
    ASSERT_EQ(unlink(file("network_setup").c_str()), 0);
    EXPECT_EQ(mode_after_save("network_setup"), 0600u);
}

// A save cut short by a power cut leaves a temporary file beside the
// document; the next start removes it, and the web service's lock file of a
// shared document stays.
// The text of a document is kept while nothing can have changed it, and
// shows every change a copy would: an in-place edit not saved, an edit
// through the document's record, the return to the file after a failed save.
TEST_F(FrameworkTest, DocumentTextShowsWhatACopyWould) {
    Framework fw(cfg(), {});
    ASSERT_TRUE(fw.ok());
    auto text_is_copy = [&](DocId id) { return *fw.text_of(id) == api_dump(fw.copy_of(id)); };
    EXPECT_TRUE(text_is_copy(DOC_VIDEO));
    EXPECT_EQ(fw.text_of(DOC_VIDEO), fw.text_of(DOC_VIDEO));

    std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
    Json &video = fw.doc(DOC_VIDEO);
    video["zz_unsaved"] = "caf\xc3\xa9 \"quoted\" \x01 \xff";
    EXPECT_TRUE(text_is_copy(DOC_VIDEO));
    EXPECT_NE(fw.text_of(DOC_VIDEO)->find("zz_unsaved"), std::string::npos);
    fw.document(DOC_VIDEO).doc["zz_record"] = 2;
    EXPECT_TRUE(text_is_copy(DOC_VIDEO));

    write_file_atomic_fail_in(cfg() + "/config");
    EXPECT_EQ(fw.save_setup(DOC_VIDEO), -1);
    write_file_atomic_fail_in("");
    EXPECT_TRUE(text_is_copy(DOC_VIDEO));
    EXPECT_EQ(fw.text_of(DOC_VIDEO)->find("zz_unsaved"), std::string::npos);

    // The key interval mode 3 writes into the NDI settings in place.
    fw.doc(DOC_NDI)["sysinfo"]["mode_id"] = 3;
    fw.doc(DOC_NDI)["sysinfo"]["mode_list"][3]["keyinterval"] = 50;
    EXPECT_TRUE(text_is_copy(DOC_NDI));
    fw.refresh_ndi_params();
    EXPECT_TRUE(text_is_copy(DOC_NDI));
}

// Readers of the text while a writer edits in place under the guard: each
// text is one the document held, in order, and the last is the last edit.
TEST_F(FrameworkTest, DocumentTextFollowsAWriterInPlace) {
    Framework fw(cfg(), {});
    ASSERT_TRUE(fw.ok());
    constexpr int kEdits = 2000;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> out_of_order{0};
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            int last = -1;
            while (!done.load()) {
                Json seen = Json::parse(*fw.text_of(DOC_VIDEO));
                int n = seen.value("zz_count", -1);
                if (n < last)
                    ++out_of_order;
                last = n;
            }
        });
    for (int i = 0; i < kEdits; ++i) {
        std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
        fw.doc(DOC_VIDEO)["zz_count"] = i;
    }
    done = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(out_of_order.load(), 0);
    EXPECT_EQ(Json::parse(*fw.text_of(DOC_VIDEO)).value("zz_count", -1), kEdits - 1);
}

TEST_F(FrameworkTest, StartRemovesTemporaryFilesOfCutShortSaves) {
    const std::vector<std::string> left = {file("stream_setup") + ".tmp", file("stream_setup") + ".tmp.k3J9aQ",
                                           file("network_setup") + ".tmp.Zz09xy",
                                           root.path() + "/mnt/hardware/hardware.json.tmp.Ab12Cd"};
    for (const std::string &f : left)
        std::ofstream(f) << "{";
    std::ofstream(file("network_setup") + ".lock") << "";
    Framework fw(cfg(), {});
    ASSERT_TRUE(fw.ok());
    std::string text;
    for (const std::string &f : left)
        EXPECT_FALSE(read_file(f, &text)) << f;
    EXPECT_TRUE(read_file(file("network_setup") + ".lock", &text));
}

// A damaged document never keeps the device from starting: it is kept
// aside once, for a person to look at, and the factory document the
// program was built with takes its place in memory and on disk.
TEST_F(FrameworkTest, DamagedDocumentGivesWayToTheFactoryOne) {
    auto deep = [](const std::string &) {
        return "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    };
    const struct Damage {
        const char *what;
        std::function<std::string(const std::string &)> text;
    } damages[] = {
        {"empty", [](const std::string &) { return std::string(); }},
        {"not JSON", [](const std::string &) { return std::string("\x01\x02 not json at all"); }},
        {"cut in half", [](const std::string &good) { return good.substr(0, good.size() / 2); }},
        {"nested too deep", deep},
        {"no object", [](const std::string &) { return std::string("[1, 2, 3]"); }},
    };
    for (const char *name : {"stream_setup", "system_setup", "storage_setup", "network_setup"}) {
        const std::string path = file(name), kept = path + ".damaged";
        std::string good;
        ASSERT_TRUE(read_file(path, &good));
        const Json factory = json_parse<Json>(factory_document_text((std::string(name) + ".json").c_str()));
        for (const Damage &d : damages) {
            SCOPED_TRACE(std::string(name) + ", " + d.what);
            const std::string bad = d.text(good);
            ASSERT_EQ(write_file_atomic(path, bad), 0);
            unlink(kept.c_str());
            bool ran = false;
            {
                Framework fw(cfg(), {{StepPhase::construction, "init", [&](Framework &) { return ran = true; }, "exit",
                                      [](Framework &) { return true; }}});
                ASSERT_TRUE(fw.ok());
                EXPECT_TRUE(ran);
                EXPECT_EQ(fw.document(name)->doc, factory);
                EXPECT_EQ(fw.document(name)->on_disk, factory);
            }
            std::string text;
            ASSERT_TRUE(read_file(path, &text));
            EXPECT_EQ(json_parse<Json>(text), factory);
            ASSERT_TRUE(read_file(kept, &text));
            EXPECT_EQ(text, bad);

            // Damaged again: the copy kept first stays as it was, and no
            // second one joins it.
            ASSERT_EQ(write_file_atomic(path, "{\"cut\": "), 0);
            {
                Framework again(cfg(), {});
                ASSERT_TRUE(again.ok());
                EXPECT_EQ(again.document(name)->doc, factory);
            }
            ASSERT_TRUE(read_file(kept, &text));
            EXPECT_EQ(text, bad);
            // A good start leaves the kept copy alone too.
            { Framework fine(cfg(), {}); }
            EXPECT_TRUE(read_file(kept, &text));
        }
        unlink(kept.c_str());
        ASSERT_EQ(write_file_atomic(path, good), 0);
    }
    // A missing document is written anew, with nothing to keep aside.
    ASSERT_EQ(unlink(file("osd_setup").c_str()), 0);
    {
        Framework fw(cfg(), {});
        ASSERT_TRUE(fw.ok());
        EXPECT_EQ(fw.document("osd_setup")->doc, json_parse<Json>(factory_document_text("osd_setup.json")));
    }
    std::string text;
    EXPECT_TRUE(read_file(file("osd_setup"), &text));
    EXPECT_FALSE(read_file(file("osd_setup") + ".damaged", &text));
}

// A Framework runs the steps it is given and no others: the construction
// row at its construction and the release at its end; the start-up rows
// when main (here the test) runs them, released in their own order, with
// the variant that applies when each runs.
TEST_F(FrameworkTest, RunsTheStepsItIsGivenInTheirOrder) {
    std::vector<std::string> calls;
    auto note = [&](const char *what, int r = 0) {
        return [&calls, what, r](Framework &) {
            calls.push_back(what);
            return r;
        };
    };
    bool decoder = false;
    auto in_decoder = [&](const Framework &) { return decoder; };
    auto in_encoder = [&](const Framework &) { return !decoder; };
    const StepPhase start = StepPhase::start_up;
    {
        Framework fw(cfg(), {
                                {StepPhase::construction, "build", note("build"), "unbuild", note("unbuild")},
                                {start, "a", note("a"), "a_exit", note("a_exit"), {}, 3},
                                {start, "mppcore_start", note("decoder"), "mppcore_release", note("decoder_exit"),
                                 in_decoder, 1},
                                {start, "mppcore_start", note("encoder", 7), "mppcore_release",
                                 note("encoder_exit"), in_encoder, 1},
                                {start, "b", note("b"), "b_exit", note("b_exit"), {}, 2},
                            });
        ASSERT_TRUE(fw.ok());
        EXPECT_EQ(calls, std::vector<std::string>{"build"});
        steps_start(fw, start);
        EXPECT_EQ(fw.mppcore_start(), 7); // the media core's restart runs the same row
        decoder = true;                   // a work-mode change in between
        steps_release(fw, start);
        EXPECT_EQ(calls, (std::vector<std::string>{"build", "a", "encoder", "b", "encoder", "decoder_exit", "b_exit",
                                                   "a_exit"}));
        calls.clear();
    }
    EXPECT_EQ(calls, std::vector<std::string>{"unbuild"});

    Framework bare(cfg(), {});
    EXPECT_EQ(bare.mppcore_start(), 0);
}

TEST_F(FrameworkTest, LensTableFallsBackToTheShippedOne) {
    ASSERT_EQ(unlink((root.path() + "/mnt/hardware/lensinfo.json").c_str()), 0);
    Framework fw(cfg(), {});
    ASSERT_TRUE(fw.ok());
    EXPECT_FALSE(fw.doc(DOC_LENSINFO).empty());
    EXPECT_EQ(fw.document("lensinfo")->path, root.path() + "/mnt/hardware/lensinfo.json");
}

TEST_F(FrameworkTest, NdiModeThreeForcesTwentyFrameKeyInterval) {
    root.edit("ndi_setup", [](Json &d) {
        d["sysinfo"]["mode_id"] = 3;
        d["sysinfo"]["switch"] = 1;
        d["sysinfo"]["mode_list"][3]["keyinterval"] = 50;
        d["sysinfo"]["mode_list"][3]["GOP"] = 50;
    });
    Framework fw(cfg(), {});
    ASSERT_TRUE(fw.ok());
    NdiEncodeParams p = fw.ndi_params();
    EXPECT_EQ(p.ndi_switch, 1);
    EXPECT_EQ(p.mode_id, 3);
    EXPECT_EQ(p.keyinterval, 20);
    EXPECT_EQ(p.gop, 20);
    EXPECT_EQ(fw.doc(DOC_NDI)["sysinfo"]["mode_list"][3]["keyinterval"], 20);
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(gp.ndi_encode.keyinterval, 20);
}

// The activity flags start with web use present and nothing else.
TEST_F(FrameworkTest, ActivityStartsWithWebUseAlone) {
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.activity.record_active = 1;
    gp.activity.web_active = 0;
    global_params_set(&gp, GP_ACTIVITY);
    Framework fw(cfg(), {});
    ASSERT_TRUE(fw.ok());
    global_params_get(&gp);
    ActivityFlags want{};
    want.web_active = 1;
    EXPECT_EQ(memcmp(&gp.activity, &want, sizeof want), 0)
        << "web " << gp.activity.web_active << " record " << gp.activity.record_active;
}

// The bridge chips' board variant comes from product_setup, with the
// defaults of the product's family where a key is missing.
TEST_F(FrameworkTest, PanelInfoCarriesTheBoardVariant) {
    struct Case {
        int product;
        Json keys;
        int kx480, sdi_direct, single_clock, aux_bus, lt6911_bus, loop_out;
    } cases[] = {
        {2, Json::object(), 0, 0, 0, -1, 2, 0},
        {9, Json::object(), 0, 0, 0, -1, 0, 0},
        {0, Json::object(), 0, 0, 0, -1, 0, 0},
        {10, Json::object(), 0, 0, 0, 3, 2, 0},
        {36, Json::object(), 0, 0, 0, 3, 2, 0},
        {39, {{"aux_i2c_bus", 1}}, 0, 0, 0, 1, 2, 0},
        {1,
         {{"kx480_board", 1}, {"sdi_direct", 1}, {"single_clock_select", 1}, {"aux_i2c_bus", 4},
          {"lt6911_i2c_bus", 3}, {"loop_out_chip", 1}},
         1, 1, 1, 4, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("product " + std::to_string(c.product) + " " + c.keys.dump());
        root.edit("product_setup", [&](Json &d) {
            for (const char *k :
                 {"kx480_board", "sdi_direct", "single_clock_select", "aux_i2c_bus", "lt6911_i2c_bus", "loop_out_chip"})
                d.erase(k);
            d["product_id"] = c.product;
            d.update(c.keys);
        });
        Framework fw(cfg(), {});
        ASSERT_TRUE(fw.ok());
        PanelInfo p;
        fw.get_panel_info(&p);
        EXPECT_EQ(p.kx480_board, c.kx480);
        EXPECT_EQ(p.sdi_direct, c.sdi_direct);
        EXPECT_EQ(p.single_clock_select, c.single_clock);
        EXPECT_EQ(p.aux_i2c_bus, c.aux_bus);
        EXPECT_EQ(p.lt6911_i2c_bus, c.lt6911_bus);
        EXPECT_EQ(int(product_config().loop_out_chip), c.loop_out);
        EXPECT_EQ(p.input.fix, 0);
        EXPECT_EQ(p.input.supported, 0);
    }
}

// The work mode and the on-screen-menu flag of product_setup: a stored work
// mode holds, a missing one is the model's factory mode (the keyboard's
// decoder); "osd_menu" is 1 or off.
TEST_F(FrameworkTest, WorkModeAndOsdMenuFromProductSetup) {
    const Json none;
    const struct {
        int product;
        Json workmode, menu;
        int want_mode, want_menu;
    } cases[] = {
        {0, none, none, 0, 0},  {13, none, none, 1, 0}, {13, 0, 1, 0, 1},
        {2, 1, 0, 1, 0},        {0, none, 2, 0, 0},     {0, none, "1", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("product " + std::to_string(c.product) + " " + c.workmode.dump() + " " + c.menu.dump());
        root.edit("product_setup", [&](Json &d) {
            d["product_id"] = c.product;
            d.erase("workmode_id");
            d.erase("osd_menu");
            if (!c.workmode.is_null())
                d["workmode_id"] = c.workmode;
            if (!c.menu.is_null())
                d["osd_menu"] = c.menu;
        });
        Framework fw(cfg(), {});
        ASSERT_TRUE(fw.ok());
        EXPECT_EQ(fw.get_workmode_id(), c.want_mode);
        EXPECT_EQ(int(product_config().osd_menu), c.want_menu);
    }
}

} // namespace
