// Firmware upload through /file: each fragment written to the staging folder
// as it arrives, the fragments of one announced MD5 joined into the package
// when the last one has come, its digest checked and a ZIP archive installed
// by the shared installer.
#include "system.h"
#include "file_upload_test.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config_document.h"
#include "hostroot.h"
#include "log.h"
#include "utils.h"
#include "package.h"

namespace {

// What all pending uploads together may hold in the staging folder before a
// fragment is taken, the fragments still coming included: a client could
// otherwise grow any number of md5 texts, or send any number of fragments at
// once. The fragment that passes it is still taken (the check comes before
// its bytes, as for a package held whole); the next one is refused. So the
// folder never holds more than the limit and one request body.
constexpr size_t kPendingLimit = 314572800; // 300 MiB
// An upload that has brought no byte for this long is given up and its
// files removed: a client sends its fragments one after the other, so
// minutes of silence mean it is gone.
constexpr int64_t kPendingExpiryMs = 5 * 60 * 1000;
// A fragment's file in the staging folder: named by a number of ours, never
// by the client's text. A leading dot keeps it apart from the packages.
const char kFragmentPrefix[] = ".fragment-";
const char kStageDir[] = "/tmp/USB1";

const char kTooLarge[] = "error, package too large";
const char kNotSaved[] = "error, fragment not saved";
const char kDiscarded[] = "error, upload discarded";

int64_t upload_steady_ms() { return static_cast<int64_t>(get_mono_ms()); }
std::atomic<int64_t (*)()> g_clock{upload_steady_ms};
int64_t upload_now_ms() { return g_clock.load()(); }

// The end-to-end tests of a host root shorten the expiry, as they cannot
// step the clock of a running daemon; the device keeps kPendingExpiryMs.
int64_t pending_expiry_ms() {
    static const int64_t ms = [] {
        if (fs_root_active())
            if (const char *v = std::getenv("VIDCORE_UPLOAD_EXPIRY_MS")) {
                char *end = nullptr;
                const long long n = std::strtoll(v, &end, 10);
                if (end != v && *end == '\0' && n >= 1 && n <= kPendingExpiryMs)
                    return static_cast<int64_t>(n);
            }
        return kPendingExpiryMs;
    }();
    return ms;
}

// One upload, known by its announced md5 text.
struct Upload {
    // The files of the fragments received whole, in the order they came.
    std::vector<std::string> parts;
    size_t bytes = 0;
    // Fragments of it being received now.
    int in_flight = 0;
    int64_t last_ms = 0;
    // Set when the upload was given up: the answer to a fragment of it that
    // is still coming.
    const char *dropped = nullptr;
};

struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, std::shared_ptr<Upload>> uploads;
    // Bytes in the staging folder of all pending uploads, the fragments
    // being written included.
    size_t held = 0;
    unsigned long long next_file = 0;
    bool sweeper = false;
    bool orphans_checked = false;
};

// Never freed: the expiry thread may still wait on it while the process ends.
State &state() {
    static State *s = new State;
    return *s;
}

void remove_files(const std::vector<std::string> &names) {
    if (names.empty())
        return;
    int dir = package_open_stage_dir(fs_path(kStageDir));
    if (dir < 0)
        return;
    for (const auto &n : names)
        unlinkat(dir, n.c_str(), 0);
    close(dir);
}

// Gives the upload up: its finished fragments leave the count and their
// files go to *files for removal once the lock is released. Caller holds
// the lock.
void drop_locked(State &s, std::map<std::string, std::shared_ptr<Upload>>::iterator it, const char *why,
                 std::vector<std::string> *files) {
    Upload &up = *it->second;
    up.dropped = why;
    s.held -= up.bytes;
    files->insert(files->end(), up.parts.begin(), up.parts.end());
    up.parts.clear();
    up.bytes = 0;
    s.uploads.erase(it);
}

// Every pending upload goes, as when one finishes or outgrows the limit.
void drop_all_locked(State &s, const char *why, std::vector<std::string> *files) {
    LOGD("清理数据 \n");
    while (!s.uploads.empty())
        drop_locked(s, s.uploads.begin(), why, files);
}

// The expiry: runs while uploads are pending. It looks at least once a
// second, so a test's stepped clock is seen.
void sweep_loop() {
    State &s = state();
    std::unique_lock<std::mutex> lk(s.mu);
    while (!s.uploads.empty()) {
        int64_t now = upload_now_ms();
        int64_t next = 1000;
        std::vector<std::string> files;
        for (auto it = s.uploads.begin(); it != s.uploads.end();) {
            auto here = it++;
            const Upload &up = *here->second;
            if (up.in_flight > 0)
                continue;
            int64_t left = up.last_ms + pending_expiry_ms() - now;
            if (left <= 0) {
                LOGW("upload of md5 %s expired after %lld ms without a fragment, %zu bytes dropped\n",
                     here->first.c_str(), static_cast<long long>(pending_expiry_ms()), up.bytes);
                drop_locked(s, here, kDiscarded, &files);
            } else if (left < next) {
                next = left;
            }
        }
        if (!files.empty()) {
            lk.unlock();
            remove_files(files);
            lk.lock();
            s.cv.notify_all();
            continue;
        }
        s.cv.wait_for(lk, std::chrono::milliseconds(next));
    }
    s.sweeper = false;
    s.cv.notify_all();
}

// Caller holds the lock.
void start_sweeper_locked(State &s) {
    if (s.sweeper)
        return;
    try {
        std::thread([] {
            try {
                sweep_loop();
            } catch (const std::exception &e) {
                LOGE("upload expiry ended: %s\n", e.what());
                std::lock_guard<std::mutex> lk(state().mu);
                state().sweeper = false;
            }
        }).detach();
        s.sweeper = true;
    } catch (const std::exception &e) {
        // The next fragment tries again.
        LOGE("upload expiry not started: %s\n", e.what());
    }
}

// Fragment files of an earlier run of the daemon: nothing of ours refers to
// them any more.
void remove_orphans(int dir) {
    int fd = dup(dir);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d))
        if (strncmp(e->d_name, kFragmentPrefix, sizeof kFragmentPrefix - 1) == 0)
            names.push_back(e->d_name);
    closedir(d);
    for (const auto &n : names)
        unlinkat(dir, n.c_str(), 0);
}

// Whether what the staging folder holds beside one fragment's own bytes has
// passed the limit: that fragment is then refused and every pending upload
// dropped. Caller holds the lock.
bool over_limit_locked(const State &s, size_t own) { return s.held - own > kPendingLimit; }

// One fragment on its way to its file. Its bytes count as they are written;
// it is refused, and nothing more of it written, once what is held beside
// it has passed the limit.
class FragmentSink : public ApiFileSink {
  public:
    FragmentSink(std::string md5, std::shared_ptr<Upload> up, std::string file, int dir)
        : md5_(std::move(md5)), up_(std::move(up)), file_(std::move(file)), dir_(dir) {}
    ~FragmentSink() override {
        if (!handed_)
            discard();
        if (fd_ >= 0)
            close(fd_);
        if (dir_ >= 0)
            close(dir_);
        State &s = state();
        std::lock_guard<std::mutex> lk(s.mu);
        --up_->in_flight;
        up_->last_ms = upload_now_ms();
        // The first fragment of an upload that did not come whole leaves no
        // upload behind.
        if (!up_->dropped && up_->in_flight == 0 && up_->parts.empty()) {
            auto it = s.uploads.find(md5_);
            if (it != s.uploads.end() && it->second == up_)
                s.uploads.erase(it);
        }
        s.cv.notify_all();
    }
    FragmentSink(const FragmentSink &) = delete;
    FragmentSink &operator=(const FragmentSink &) = delete;

    void open() {
        fd_ = package_open_new(dir_, file_);
        if (fd_ < 0)
            refused_ = kNotSaved;
    }

    void write(const char *data, size_t n) override {
        if (refused_ || n == 0)
            return;
        State &s = state();
        std::vector<std::string> files;
        {
            std::lock_guard<std::mutex> lk(s.mu);
            if (up_->dropped) {
                refused_ = up_->dropped;
            } else if (over_limit_locked(s, written_)) {
                refuse_too_large_locked(s, &files);
            } else {
                s.held += n;
                written_ += n;
                up_->last_ms = upload_now_ms();
            }
        }
        remove_files(files);
        if (!refused_ && !write_all_fd(fd_, data, n))
            refused_ = kNotSaved;
        if (refused_)
            discard();
    }

    // Why the fragment was not taken; null when it was.
    const char *refused() const { return refused_; }
    size_t written() const { return written_; }

    // The fragment joins its upload (lock held): from now its file and its
    // bytes are the upload's. False when the upload was given up meanwhile,
    // or when what is held beside it has passed the limit (a fragment
    // without bytes is refused there too); the files of uploads dropped
    // then go to *files.
    bool hand_over_locked(std::vector<std::string> *files) {
        if (refused_)
            return false;
        if (up_->dropped) {
            refused_ = up_->dropped;
            return false;
        }
        if (over_limit_locked(state(), written_)) {
            refuse_too_large_locked(state(), files);
            return false;
        }
        up_->parts.push_back(file_);
        up_->bytes += written_;
        up_->last_ms = upload_now_ms();
        handed_ = true;
        return true;
    }
    const std::string &md5() const { return md5_; }
    const std::shared_ptr<Upload> &upload() const { return up_; }

  private:
    void refuse_too_large_locked(State &s, std::vector<std::string> *files) {
        LOGD("数据太大了，内存放不下了，直接释放掉，返回错误 \n");
        refused_ = kTooLarge;
        drop_all_locked(s, kTooLarge, files);
    }
    // The fragment's file goes and its bytes leave the count.
    void discard() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
            unlinkat(dir_, file_.c_str(), 0);
        }
        std::lock_guard<std::mutex> lk(state().mu);
        state().held -= written_;
        written_ = 0;
    }

    std::string md5_;
    std::shared_ptr<Upload> up_;
    std::string file_;
    int dir_;
    int fd_ = -1;
    size_t written_ = 0;
    const char *refused_ = nullptr;
    bool handed_ = false;
};

std::string param(const ApiHttpRequest &req, const char *name) {
    auto it = req.params.find(name);
    return it == req.params.end() ? std::string() : it->second;
}

int int_param(const ApiHttpRequest &req, const char *name) {
    return static_cast<int>(strtol(param(req, name).c_str(), nullptr, 10));
}

// A fragment the handler would take: an update package of a plain name and
// an index within the count.
bool fragment_request_ok(const ApiHttpRequest &req) {
    std::string filename = param(req, "filename");
    return req.option == "fragment_upload" && is_update_file(filename) != 0 && package_name_ok(filename) &&
           int_param(req, "fragment_index") <= int_param(req, "fragment_num");
}

void answer(ApiHttpResponse &res, const Json &reply) {
    res.status = 200;
    res.content_type = "application/json";
    res.body = api_dump(reply);
}

} // namespace

int is_update_file(const std::string &name) {
    LOGD("check update file name=%s \n", name.c_str());
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return 0;
    std::string ext = name.substr(dot);
    if (ext == ".img")
        return 1;
    if (ext == ".zip")
        return 2;
    return 0;
}

std::shared_ptr<ApiFileSink> file_upload_sink(Framework &, const ApiHttpRequest &req) {
    if (!fragment_request_ok(req))
        return nullptr; // answered without its bytes
    std::string md5 = param(req, "md5");
    int dir = package_open_stage_dir(fs_path(kStageDir));
    State &s = state();
    std::shared_ptr<Upload> up;
    std::string file;
    {
        std::lock_guard<std::mutex> lk(s.mu);
        if (!s.orphans_checked && dir >= 0) {
            remove_orphans(dir);
            s.orphans_checked = true;
        }
        auto it = s.uploads.find(md5);
        if (it == s.uploads.end()) {
            it = s.uploads.emplace(md5, std::make_shared<Upload>()).first;
            it->second->last_ms = upload_now_ms();
        }
        up = it->second;
        ++up->in_flight;
        file = kFragmentPrefix + std::to_string(s.next_file++);
        start_sweeper_locked(s);
    }
    auto sink = std::make_shared<FragmentSink>(md5, up, file, dir);
    if (dir < 0)
        LOGE("the staging folder %s is not a folder of this daemon\n", fs_path(kStageDir).c_str());
    sink->open();
    return sink;
}

void file_http_request(Framework &fw, const ApiHttpRequest &req, ApiHttpResponse &res) {
    Json reply = Json::object();
    reply["msg"] = "success";
    reply["status"] = "00000";
    // Only the length: a body can be a whole fragment of a package.
    LOGD("recv req.body length=%zu \n", req.body.size());

    if (req.option == "one_upload") {
        LOGD("直接上传升级 \n");
        LOGD("recv md5 =%s \n", param(req, "md5").c_str());
        answer(res, reply);
        return;
    }
    if (req.option != "fragment_upload") {
        answer(res, reply);
        return;
    }

    LOGD("分片上传升级 \n");
    std::string md5 = param(req, "md5");
    std::string filename = param(req, "filename");
    int kind = is_update_file(filename);
    if (kind == 0 || !package_name_ok(filename)) {
        LOGD("不是.img或.zip升级包 \n");
        reply["msg"] = "error, not an update package";
        answer(res, reply);
        return;
    }
    int num = int_param(req, "fragment_num");
    int index = int_param(req, "fragment_index");
    if (index > num) {
        reply["msg"] = "error, fragment_index > fragment_num";
        answer(res, reply);
        return;
    }

    // The bytes came through the sink; a request handed over with its part
    // held (no streaming on the way) is written to one now.
    std::shared_ptr<ApiFileSink> own = req.file.sink;
    auto *sink = dynamic_cast<FragmentSink *>(own.get());
    if (!sink) {
        own = file_upload_sink(fw, req);
        sink = static_cast<FragmentSink *>(own.get());
        sink->write(req.file.content.data(), req.file.content.size());
        req.file.content = std::string();
    }
    LOGD("recv md5 =%s \n", md5.c_str());
    LOGD("recv fragment_num =%d \n", num);
    LOGD("recv fragment_index =%d \n", index);
    LOGD("recv filename:%s \n", filename.c_str());
    LOGD("recv file.content.length:%d \n", static_cast<int>(sink->written()));
    LOGD("recv file.content_type:%s \n", req.file.content_type.c_str());

    State &s = state();
    std::vector<std::string> parts, dropped;
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> lk(s.mu);
        if (sink->hand_over_locked(&dropped) && index == num) {
            LOGD("现在是最后一个数据片，需要进行合并，然后升级啦 \n");
            Upload &up = *sink->upload();
            parts = std::move(up.parts);
            bytes = up.bytes;
            up.parts.clear();
            // Its bytes stay counted until they are joined.
            up.bytes = 0;
            std::string hashes(58, '#');
            LOGD("%s\n", hashes.c_str());
            LOGD("合并%s 后的,数据大小：[%d] \n", md5.c_str(), static_cast<int>(bytes));
            LOGD("%s\n", hashes.c_str());
            // A finished upload discards every other pending one.
            drop_all_locked(s, kDiscarded, &dropped);
        }
    }
    remove_files(dropped);
    if (sink->refused()) {
        reply["msg"] = sink->refused();
        answer(res, reply);
        return;
    }
    if (index != num) {
        answer(res, reply);
        return;
    }

    LOGD("正在保存到本地 \n");
    std::string save = std::string(kStageDir) + "/" + filename;
    LOGD("保存到: save_filename=%s \n", save.c_str());
    reply["save_file_name"] = save;
    std::string digest;
    int dir = package_open_stage_dir(fs_path(kStageDir));
    if (dir < 0) {
        LOGE("the staging folder %s is not a folder of this daemon\n", fs_path(kStageDir).c_str());
    } else {
        if (package_join_files(dir, filename, parts) != 0)
            LOGE("%s not saved\n", save.c_str());
        LOGD("正在计算%s的MD5 \n", save.c_str());
        digest = package_file_md5(dir, filename);
        close(dir);
    }
    {
        std::lock_guard<std::mutex> lk(s.mu);
        s.held -= bytes;
        s.cv.notify_all();
    }
    LOGD("md5 result:%s \n", digest.c_str());
    reply["md5"] = digest;
    if (digest.empty() || digest != md5) {
        LOGD("不是同一个文件,recv md5=%s , save file md5=%s \n", md5.c_str(), digest.c_str());
        // Not installed, and not answered as a success either: clients
        // tell the two apart by "msg" alone.
        reply["msg"] = "upgrade refused: md5 mismatch";
        answer(res, reply);
        return;
    }
    LOGD("是同一个文件, recv md5=%s , save file md5=%s \n", md5.c_str(), digest.c_str());
    if (kind == 1) {
        // No flashing step is known for an image: it stays saved.
        LOGD("是img镜像，进行擦除flash，直接升级 \n");
    } else {
        LOGD("是zip升级包，进行解压升级 \n");
        std::string reason;
        if (!package_install_zip(save, &reason))
            reply["msg"] = reason;
    }
    answer(res, reply);
}

void file_upload_clock_for_test(int64_t (*now)()) { g_clock = now ? now : upload_steady_ms; }

size_t file_upload_held_bytes() {
    std::lock_guard<std::mutex> lk(state().mu);
    return state().held;
}

size_t file_upload_pending() {
    std::lock_guard<std::mutex> lk(state().mu);
    return state().uploads.size();
}
