// The "/storage" requests: see api_storage.h.
#include "api_storage.h"

#include "api_fields.h"

#include <cmath>
#include <cstdio>

namespace {
namespace stor {

const ApiRow kGetPresentStorage{"api_get_present_storage", "/storage", "getinfo", "get_present_storage", nullptr};
const ApiRow kStorageStatus{"api_storage_status", "/storage", "getinfo", "storage_status", nullptr};
const ApiRow kStorageStatus2{"api_storage_status_2", "/storage", "getinfo", "storage_status", nullptr};
const ApiRow kGetNasInfoList{"api_get_nas_info_list", "/storage", "getinfo", "nas", "get_nas_info_list"};
const ApiRow kChooseStoragePath{"api_choose_storage_path", "/storage", "setinfo",
                                "choose_storage_path",     nullptr,    {"storage_id"}};
const ApiRow kTestStorageSpeed{"api_test_storage_speed", "/storage", "setinfo",
                               "test_storage_speed",     nullptr,    {"storage_id"}};
const ApiRow kUmountStorage{"api_umount_storage", "/storage", "setinfo", "umount_storage", nullptr};
const ApiRow kStorageFormatting{"api_storage_formatting", "/storage", "setinfo",
                                "storage_formatting",     nullptr,    {"storage_id", "format_type"}};
const ApiRow kNasMount{"api_nas_mount", "/storage", "setinfo", "nas", "nas_mount", {"index"}};
const ApiRow kNasUmount{"api_nas_umount", "/storage", "setinfo", "nas", "nas_umount", {"index"}};

std::string post_args(const ApiRow &row, std::initializer_list<int> args) {
    ApiJson body = api_body(row);
    body["data"] = api_build_data(row, args);
    return api_reply_status_any_rsp(api_send(row, body));
}

// The storage entries of a successful storage_status reply (null: none).
const ApiJson *storages(const ApiReply &reply) {
    if (!api_reply_ok(reply))
        return nullptr;
    const ApiJson *data = api_member(reply, "data");
    return data && data->is_array() && !data->empty() ? data : nullptr;
}

} // namespace stor
} // namespace

const ApiRowTable &api_storage_rows() {
    static const ApiRowTable table{&stor::kGetPresentStorage, &stor::kStorageStatus,     &stor::kStorageStatus2,
                                   &stor::kGetNasInfoList,    &stor::kChooseStoragePath, &stor::kTestStorageSpeed,
                                   &stor::kUmountStorage,     &stor::kStorageFormatting, &stor::kNasMount,
                                   &stor::kNasUmount};
    return table;
}

int api_get_present_storage(int &storage_id) {
    const ApiReply reply = api_send(stor::kGetPresentStorage);
    if (api_reply_ok(reply))
        if (const ApiJson *data = api_member(reply, "data"))
            ApiFields(*data).i32("storage_id", storage_id);
    return storage_id;
}

int api_storage_status(int index) {
    const ApiReply reply = api_send(stor::kStorageStatus);
    const ApiJson *list = stor::storages(reply);
    if (!list)
        return -1;
    for (const ApiJson &e : *list) {
        int i = 0, status = 0;
        if (api_member(e, "index") && api_member(e, "status") && api_read_int(e, "index", &i) && i == index &&
            api_read_int(e, "status", &status))
            return status;
    }
    return -1;
}

float api_storage_status_2(int index) {
    const ApiReply reply = api_send(stor::kStorageStatus2);
    const ApiJson *list = stor::storages(reply);
    if (!list)
        return 0;
    for (const ApiJson &e : *list) {
        int i = 0, test = 0;
        float speed = 0;
        if (!api_read_int(e, "index", &i) || i != index || !api_read_int(e, "speed_test_status", &test) || test != 2)
            continue;
        ApiFields f(e);
        if (!f.real("write_speed", speed, true).found() || !std::isfinite(speed))
            continue;
        return std::round(speed * 100) / 100;
    }
    return 0;
}

std::string api_get_nas_info_list(std::vector<NasInfo> &list) {
    const ApiReply reply = api_send(stor::kGetNasInfoList);
    const std::string status = api_reply_status(reply);
    const ApiJson *data = api_member(reply, "data");
    if (status != "00000" || !data || !data->is_array())
        return status;
    list.clear();
    for (const ApiJson &e : *data) {
        // The library's own words for what ends the list.
        std::string why;
        if (!e.is_object())
            why = std::string("[json.exception.type_error.306] cannot use value() with ") + e.type_name();
        NasInfo nas;
        ApiFields f(e, ApiFields::kStrict);
        if (why.empty() && f.qstr("name", nas.name).stopped())
            why = std::string("[json.exception.type_error.302] type must be string, but is ") + e["name"].type_name();
        auto number = [&](const char *key) {
            return std::string("[json.exception.type_error.302] type must be number, but is ") + e[key].type_name();
        };
        int on = 0;
        if (why.empty() && f.i32("switch", on).stopped())
            why = number("switch");
        else if (f.found())
            nas.switch_on = on != 0;
        if (why.empty() && f.i32("status", nas.status).stopped())
            why = number("status");
        if (!why.empty()) {
            fprintf(stderr, "%s\n", why.c_str());
            break;
        }
        list.push_back(nas);
    }
    return status;
}

std::string api_choose_storage_path(int storage_id) { return stor::post_args(stor::kChooseStoragePath, {storage_id}); }

std::string api_test_storage_speed(int storage_id) { return stor::post_args(stor::kTestStorageSpeed, {storage_id}); }

std::string api_umount_storage(int storage_id) {
    ApiJson body = api_body(stor::kUmountStorage);
    body["storage_id"] = storage_id;
    return api_reply_status_any_rsp(api_send(stor::kUmountStorage, body));
}

std::string api_storage_formatting(int storage_id, int format_type) {
    return stor::post_args(stor::kStorageFormatting, {storage_id, format_type});
}

std::string api_nas_mount(int index) { return stor::post_args(stor::kNasMount, {index}); }
std::string api_nas_umount(int index) { return stor::post_args(stor::kNasUmount, {index}); }

int api_placeholder_12(int newstate) { return newstate; }
int api_placeholder_13(int) { return 0; }
int api_placeholder_14(int) { return 0; }
int api_placeholder_17(int id, int) { return id; }
// What the daemon should do for these codes is not settled: they answer
// as a request that got no reply.
std::string api_placeholder_20(const QString &) { return "00001"; }
std::string api_placeholder_21() { return "00001"; }
void api_placeholder_void() {}
int api_placeholder_zero() { return 0; }
