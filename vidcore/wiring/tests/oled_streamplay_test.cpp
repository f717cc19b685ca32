// The front panel's stream-play view asks the stream-play entry for an NDI
// discovery pass on every refresh: on a decoder, the settings files it
// could write stay untouched while the pass changes nothing.
#include "framework.h"
#include "framework_root.h"
#include "panel.h"
#include "product_config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct FileStamp {
    ino_t inode;
    struct timespec mtime;
    bool operator==(const FileStamp &o) const {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stamp(const std::string &file) {
    struct stat st {};
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    return {st.st_ino, st.st_mtim};
}

TEST(WiringOledStreamplay, DiscoveryPassesLeaveTheSettingsFiles) {
    FrameworkRoot root;
    ASSERT_TRUE(root.edit("product_setup", [](Json &d) {
        d["product_id"] = 24;
        d["workmode_id"] = 1;
    }));
    Framework &fw = root.make_framework(FrameworkSteps{});
    ASSERT_TRUE(fw.ok());
    ProductConfig cfg(24, "");
    const std::string files[] = {root.document_file("ndi_setup"), root.document_file("stream_setup"),
                                 root.document_file("mediaplayer_setup")};
    std::vector<FileStamp> before;
    for (const std::string &f : files)
        before.push_back(stamp(f));

    Oed130DataManager dm;
    dm.work_mode = 1;
    MenuData data;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(streamplay_view(&dm, data, &fw, &cfg), 0);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(stamp(files[i]) == before[i]) << files[i];
    EXPECT_EQ(data.source_count, 5);
}

} // namespace
