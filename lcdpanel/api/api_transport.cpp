#include "api_transport.h"

#include "bounded_post.h"
#include "hostroot.h"
#include "json_parse.h"

#include <httplib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace {

std::mutex g_port_mutex;
QString g_http_port;

std::mutex g_timeouts_mutex;
ApiTimeouts g_timeouts;

thread_local ApiThread t_thread_class = ApiThread::kGui;
thread_local unsigned t_unanswered = 0;

void set_timeout(httplib::Client &cli, void (httplib::Client::*set)(time_t, time_t), int ms) {
    (cli.*set)(ms / 1000, (ms % 1000) * 1000);
}

} // namespace

void api_set_thread_class(ApiThread cls) { t_thread_class = cls; }
unsigned api_unanswered_count() { return t_unanswered; }
ApiThread api_thread_class() { return t_thread_class; }

ApiTimeouts api_timeouts() {
    std::lock_guard<std::mutex> lk(g_timeouts_mutex);
    return g_timeouts;
}

void api_set_timeouts(const ApiTimeouts &t) {
    std::lock_guard<std::mutex> lk(g_timeouts_mutex);
    g_timeouts = t;
}

int api_io_timeout_ms() {
    ApiTimeouts t = api_timeouts();
    return t_thread_class == ApiThread::kGui ? t.gui_io_ms : t.worker_io_ms;
}

QString http_port() {
    std::lock_guard<std::mutex> lk(g_port_mutex);
    return g_http_port;
}

void set_http_port(const QString &port) {
    std::lock_guard<std::mutex> lk(g_port_mutex);
    g_http_port = port;
}

void readHttpPort() {
    std::ifstream in(fs_path("/mnt/appsconfig/config/network_setup.json"));
    if (!in) {
        std::cout << "Failed to open JSON file." << std::endl;
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    ApiJson doc;
    try {
        doc = json_parse<ApiJson>(text.str());
    } catch (const ApiJson::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
        set_http_port(QString());
        return;
    }
    const ApiJson *ports = api_member(doc, "ports");
    const ApiJson *http = ports ? api_member(*ports, "http") : nullptr;
    std::string why;
    if (!http)
        why = "no \"ports\".\"http\"";
    else if (!http->is_number_integer())
        why = std::string("\"ports\".\"http\" is ") + http->type_name() + ", not an integer";
    else if (http->get<long long>() < 1 || http->get<long long>() > 65535)
        why = "\"ports\".\"http\" " + http->dump() + " is no port";
    if (!why.empty()) {
        std::cout << "Failed to parse JSON: " << why << std::endl;
        set_http_port(QString());
        return;
    }
    set_http_port(QString::number(http->get<long long>()));
}

ApiReply sendApiRequest(std::string &path, ApiRequest request) {
    ApiReply result;
    path += "&login_check_flag=1";
    const std::string port = http_port().toLatin1().toStdString();
    if (port.empty()) {
        ++t_unanswered;
        return result;
    }
    try {
        const int port_no = std::stoi(port);
        httplib::Client cli("127.0.0.1", port_no);
        const ApiTimeouts t = api_timeouts();
        const int io_ms = t_thread_class == ApiThread::kGui ? t.gui_io_ms : t.worker_io_ms;
        set_timeout(cli, &httplib::Client::set_connection_timeout, t.connect_ms);
        set_timeout(cli, &httplib::Client::set_read_timeout, io_ms);
        set_timeout(cli, &httplib::Client::set_write_timeout, io_ms);
        const std::string body = request.dump(4, ' ', false, ApiJson::error_handler_t::strict);
        auto res = net_guard::post_bounded(cli, path, body, "application/json", kApiAnswerMax,
                                           std::chrono::milliseconds(io_ms));
        if (res && !res->body.empty() && res->body[0] != '\0') {
            const char *text = res->body.c_str(); // up to its first zero byte
            result = json_parse<ApiJson>(text);
        }
        // The web service's own answer for a vidcore it cannot reach is
        // read like any other, but it is no answer of vidcore's.
        if (!res || res->status >= 500 || result.is_null())
            ++t_unanswered;
        cli.stop();
        return result;
    } catch (const std::exception &) {
    }
    ++t_unanswered;
    return result;
}

ApiJson readJsonFile(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        std::cout << "Failed to open JSON file: " << path << std::endl;
        return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        return json_parse<ApiJson>(text.str());
    } catch (const ApiJson::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
        return nullptr;
    }
}

bool api_json_empty(const ApiJson &v) { return v.is_null() || ((v.is_object() || v.is_array()) && v.empty()); }

int api_get_hardware_version() {
    std::string path = "/system?option=getinfo";
    ApiReply reply = sendApiRequest(path, ApiJson{{"group", "get_hardware_version"}});
    if (api_json_empty(reply))
        return 0;
    std::string rsp;
    if (!api_read_string(reply, "rsp", &rsp) || rsp != "succeed")
        return 0;
    const ApiJson *data = api_member(reply, "data");
    if (!data || api_json_empty(*data))
        return 0;
    std::string version;
    if (!api_read_string(*data, "hardware_version", &version))
        return 0;
    if (version.empty())
        return -1;
    const std::string first = version.substr(0, version.find('.'));
    // strtol's reading (white space, sign, digits), kept within an int.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(first.c_str(), &end, 10);
    if (end == first.c_str() || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(v);
}

// ---- rows ----------------------------------------------------------------

ApiRowTable::ApiRowTable(std::initializer_list<const ApiRow *> rows) : rows_(rows) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        const ApiRow *r = rows_[i];
        if (!r || !r->name || !r->route || !r->option || !r->group)
            throw std::logic_error("request row without a name, route, option or group");
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(r->name, rows_[j]->name) == 0)
                throw std::logic_error(std::string("request listed twice: ") + r->name);
    }
}

const ApiRow *ApiRowTable::find(const std::string &name) const {
    for (const ApiRow *r : rows_)
        if (name == r->name)
            return r;
    return nullptr;
}

std::string api_path(const ApiRow &row) { return std::string(row.route) + "?option=" + row.option; }

ApiJson api_body(const ApiRow &row) {
    ApiJson body = ApiJson::object();
    body["group"] = row.group;
    if (row.opt)
        body["opt"] = row.opt;
    return body;
}

ApiReply api_send(const ApiRow &row, const ApiJson &body) {
    std::string path = api_path(row);
    return sendApiRequest(path, body);
}

ApiReply api_send(const ApiRow &row) { return api_send(row, api_body(row)); }

ApiJson api_build_data(const ApiRow &row, std::initializer_list<int> args) {
    ApiJson data = ApiJson::object();
    size_t i = 0;
    for (int v : args) {
        if (i >= row.build.size() || !row.build[i])
            throw std::logic_error(std::string("more arguments than keys: ") + row.name);
        data[row.build[i++]] = v;
    }
    return data;
}

// ---- replies -------------------------------------------------------------

bool api_reply_usable(const ApiReply &reply) {
    if (!reply.is_object())
        return false;
    auto rsp = reply.find("rsp");
    auto status = reply.find("status");
    return rsp != reply.end() && rsp->is_string() && status != reply.end() && status->is_string();
}

std::string api_reply_status(const ApiReply &reply) {
    return api_reply_usable(reply) ? reply.find("status")->get<std::string>() : std::string("00001");
}

bool api_reply_ok(const ApiReply &reply) {
    return api_reply_usable(reply) && *reply.find("status") == "00000";
}

const ApiJson *api_member(const ApiJson &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

bool api_to_int(const ApiJson &v, int *out) {
    if (v.is_boolean()) {
        *out = v.get<bool>() ? 1 : 0;
    } else if (v.is_number_unsigned()) {
        *out = static_cast<int>(static_cast<unsigned>(v.get<unsigned long long>()));
    } else if (v.is_number_integer()) {
        *out = static_cast<int>(static_cast<unsigned>(v.get<long long>()));
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || d <= -2147483649.0 || d >= 2147483648.0)
            return false;
        *out = static_cast<int>(d);
    } else {
        return false;
    }
    return true;
}

bool api_read_int(const ApiJson &obj, const char *key, int *out) {
    const ApiJson *v = api_member(obj, key);
    return v && api_to_int(*v, out);
}

bool api_read_int64(const ApiJson &obj, const char *key, long long *out) {
    const ApiJson *v = api_member(obj, key);
    if (!v)
        return false;
    if (v->is_boolean()) {
        *out = v->get<bool>() ? 1 : 0;
    } else if (v->is_number_unsigned()) {
        *out = static_cast<long long>(v->get<unsigned long long>());
    } else if (v->is_number_integer()) {
        *out = v->get<long long>();
    } else if (v->is_number_float()) {
        double d = v->get<double>();
        if (!std::isfinite(d) || d <= -9223372036854775808.0 || d >= 9223372036854775808.0)
            return false;
        *out = static_cast<long long>(d);
    } else {
        return false;
    }
    return true;
}

bool api_read_double(const ApiJson &obj, const char *key, double *out) {
    const ApiJson *v = api_member(obj, key);
    if (!v)
        return false;
    if (v->is_boolean())
        *out = v->get<bool>() ? 1 : 0;
    else if (v->is_number())
        *out = v->get<double>();
    else
        return false;
    return true;
}

bool api_read_bool(const ApiJson &obj, const char *key, bool *out) {
    const ApiJson *v = api_member(obj, key);
    if (!v)
        return false;
    if (v->is_boolean())
        *out = v->get<bool>();
    else if (v->is_number())
        *out = v->get<double>() != 0;
    else
        return false;
    return true;
}

bool api_read_string(const ApiJson &obj, const char *key, std::string *out) {
    const ApiJson *v = api_member(obj, key);
    if (!v || !v->is_string())
        return false;
    *out = v->get<std::string>();
    return true;
}

bool api_read_qstring(const ApiJson &obj, const char *key, QString *out) {
    std::string s;
    if (!api_read_string(obj, key, &s))
        return false;
    *out = QString::fromStdString(s);
    return true;
}

// ---- result shapes -------------------------------------------------------

std::string api_set(const ApiRow &row, const ApiJson &body) { return api_reply_status(api_send(row, body)); }

std::string api_set_args(const ApiRow &row, std::initializer_list<int> args) {
    return api_set_data(row, api_build_data(row, args));
}

std::string api_set_data(const ApiRow &row, const ApiJson &data) {
    ApiJson body = api_body(row);
    body["data"] = data;
    return api_set(row, body);
}

ApiJson api_reply_data(const ApiReply &reply) {
    if (!api_reply_ok(reply))
        return nullptr;
    const ApiJson *data = api_member(reply, "data");
    return data ? *data : ApiJson();
}

int api_value(const ApiRow &row) {
    ApiReply reply = api_send(row);
    int v = 0;
    if (api_reply_ok(reply) && row.parse) {
        const ApiJson *data = api_member(reply, "data");
        if (data && !api_read_int(*data, row.parse, &v))
            v = 0;
    }
    return v;
}

ApiJson api_data(const ApiRow &row) { return api_reply_data(api_send(row)); }

bool api_record(const ApiRow &row, ApiJson *data) {
    ApiReply reply = api_send(row);
    if (!api_reply_ok(reply)) {
        *data = nullptr;
        return false;
    }
    *data = api_reply_data(reply);
    return true;
}
