// Firmware upload through /file: fragments collected in memory per announced
// MD5, the finished package saved to the staging folder, its digest checked
// and a ZIP archive installed by the shared installer.
#include "system.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config_document.h"
#include "hostroot.h"
#include "log.h"
#include "package.h"

namespace {

// What all pending uploads together may hold before the next fragment: a
// client could otherwise grow any number of md5 texts to the limit each.
constexpr size_t kPendingLimit = 314572800; // 300 MiB

// An upload's fragments are kept as they came, each moved in: appending to
// one string would copy the bytes collected so far at every growth and, for
// a moment, hold them twice.
struct Pending {
    std::vector<std::string> parts;
    size_t bytes = 0;
};

std::mutex g_pending_mutex;
std::map<std::string, Pending> g_pending;
size_t g_pending_bytes = 0;

// Caller holds g_pending_mutex.
void pending_clear() {
    LOGD("清理数据 \n");
    g_pending.clear();
    g_pending_bytes = 0;
}

std::string param(const ApiHttpRequest &req, const char *name) {
    auto it = req.params.find(name);
    return it == req.params.end() ? std::string() : it->second;
}

int int_param(const ApiHttpRequest &req, const char *name) {
    return static_cast<int>(strtol(param(req, name).c_str(), nullptr, 10));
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

void file_http_request(Framework &, const ApiHttpRequest &req, ApiHttpResponse &res) {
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

    size_t length = req.file.content.size();
    Pending package;
    {
        std::unique_lock<std::mutex> lk(g_pending_mutex);
        auto it = g_pending.find(md5);
        if (g_pending_bytes > kPendingLimit) {
            LOGD("数据太大了，内存放不下了，直接释放掉，返回错误 \n");
            pending_clear();
            reply["msg"] = "error, package too large";
            answer(res, reply);
            return;
        }
        if (it != g_pending.end()) {
            LOGD("map中存在 md5为%s 数据,拿出来存放 \n", md5.c_str());
        } else {
            LOGD("map中不存在 md5为%s 数据,重新创建并存放 \n", md5.c_str());
            it = g_pending.emplace(md5, Pending()).first;
        }
        it->second.parts.push_back(std::move(req.file.content));
        req.file.content.clear();
        it->second.bytes += length;
        g_pending_bytes += length;

        LOGD("recv md5 =%s \n", md5.c_str());
        LOGD("recv fragment_num =%d \n", num);
        LOGD("recv fragment_index =%d \n", index);
        LOGD("recv filename:%s \n", filename.c_str());
        LOGD("recv file.content.length:%d \n", static_cast<int>(length));
        LOGD("recv file.content_type:%s \n", req.file.content_type.c_str());
        if (index != num) {
            answer(res, reply);
            return;
        }
        LOGD("现在是最后一个数据片，需要进行合并，然后升级啦 \n");
        package = std::move(it->second);
        std::string hashes(58, '#');
        LOGD("%s\n", hashes.c_str());
        LOGD("合并%s 后的,数据大小：[%d] \n", md5.c_str(), static_cast<int>(package.bytes));
        LOGD("%s\n", hashes.c_str());
        // A finished upload discards every other pending one.
        pending_clear();
    }

    LOGD("正在保存到本地 \n");
    std::string save = "/tmp/USB1/" + filename;
    LOGD("保存到: save_filename=%s \n", save.c_str());
    reply["save_file_name"] = save;
    std::string digest;
    int dir = package_open_stage_dir(fs_path("/tmp/USB1"));
    if (dir < 0) {
        LOGE("the staging folder %s is not a folder of this daemon\n", fs_path("/tmp/USB1").c_str());
    } else {
        if (package_save_parts(dir, filename, package.parts.data(), package.parts.size()) != 0)
            LOGE("%s not saved\n", save.c_str());
        package = Pending();
        LOGD("正在计算%s的MD5 \n", save.c_str());
        digest = package_file_md5(dir, filename);
        close(dir);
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
