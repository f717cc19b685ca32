// The system page's calls: the language, the deferred reboot and reset,
// the hardware version, the keyboard test's GPIO sequences, and the
// upgrade from the SD card or the USB disk (its description checked, the
// package named by a plain file name only, the upload bounded in time).
#include "widget.h"

#include "bounded_post.h"
#include "hostroot.h"
#include "json_parse.h"
#include "link_text.h"
#include "ui_widget.h"
#include "vidcore_request.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QThread>
#include <QUrl>

#include <httplib.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

using kb::status_is;

namespace {

// Builds the request body the other methods share. A null opt or null data leaves its key out of
// the body altogether.
KbJson call(Widget &w, const char *route, const char *group, const char *opt, const KbJson &data = KbJson()) {
    char path[128] = {};
    // The buffer starts zeroed and at most 127 characters are copied, so the path is terminated
    // even when a route is cut.
    strncpy(path, route, sizeof path - 1);
    KbJson body = {{"group", group}};
    if (opt)
        body["opt"] = opt;
    if (!data.is_null())
        body["data"] = data;
    return w.Http_post(path, body);
}

// The upload waits as long as the worker's longest job, not for hours.
constexpr int kUploadReadTimeoutS = kb::kWorkerReadTimeoutS;

// A package name the description may give: a plain file name, no folder,
// no "..", no control characters.
bool plain_file_name(const std::string &name) {
    // ".." is refused anywhere in the name, so a harmless looking "pack..1.bin" is turned down
    // too.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find("..") != std::string::npos)
        return false;
    // Read as unsigned, since the bytes of a UTF-8 name from 0x80 up could be negative as char and
    // would then count as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// The test and the file access use the path mapped by fs_path, while the log shows the path as
// given. A link whose target is gone counts as missing.
bool path_exists(const QString &path) {
    if (QFileInfo::exists(QString::fromStdString(fs_path(path.toStdString()))))
        return true;
    qDebug().noquote() << path << "is not exist";
    return false;
}

// The seven tally lines from `first`.
template <class F> void lines(int first, F &&f) {
    // Seven consecutive numbers: 288 covers 288 to 294.
    for (int n = first; n < first + 7; ++n)
        f(n);
}

} // namespace

// The set request carries the device name along with the language, so the present name is read
// first and sent back with it. If it cannot be read, the language is not set either.
void Widget::Set_sys_attr_info(int language_id) {
    const KbJson reply = call(*this, "/system?option=getinfo", "sys_attr", "get_sys_attr_info");
    if (kb::empty_reply(reply))
        return;
    if (!status_is(reply, "00000")) {
        qDebug() << "get_sys_attr_info:" << QString::fromStdString(reply.value("status", KbJson()).dump());
        return;
    }
    if (!reply.contains("data") || kb::empty_reply(reply["data"]) || !reply["data"].is_object())
        return;
    call(*this, "/system?option=setinfo", "sys_attr", "set_sys_attr_info",
         {{"device_name", reply["data"].value("device_name", KbJson())}, {"language_id", language_id}});
}

void Widget::Set_reboot_info() { call(*this, "/system?option=setinfo", "syscontrol", "set_reboot_info", {{"command", "reboot"}}); }

void Widget::Set_reset_info() { call(*this, "/system?option=setinfo", "syscontrol", "set_reset_info", {{"command", "reset"}}); }

// Returns 0 for an empty reply. A refused or malformed one returns the stored hardware_version,
// which changes only when a version that is recognised comes in.
int Widget::Get_hardware_version() {
    const KbJson reply = call(*this, "/system?option=getinfo", "get_hardware_version", nullptr);
    if (kb::empty_reply(reply))
        return 0;
    qDebug().noquote() << QString::fromStdString(reply.dump(4));
    // This reply tells success by "rsp", not by the status code the other calls here test.
    if (!reply.is_object() || reply.value("rsp", KbJson()) != "succeed") {
        qDebug() << "get_hardware_version:" << QString::fromStdString(reply.value("status", KbJson()).dump());
        return hardware_version;
    }
    if (!reply.contains("data") || !reply["data"].is_object() || !reply["data"].contains("hardware_version")
        || !reply["data"]["hardware_version"].is_string())
        return hardware_version;
    const QStringList parts =
        QString::fromStdString(reply["data"]["hardware_version"].get<std::string>()).split(QLatin1Char('.'));
    // -1 marks a part the version does not have. "14.1.3" gives v[0] = 14 and v[2] = 3, so 3 is
    // stored; "14.1" leaves v[2] at -1 and the stored value as it was.
    int v[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        v[i] = parts[i].toInt();
    if (v[0] == 14 && (v[2] == 3 || v[2] == 2))
        hardware_version = v[2];
    return hardware_version;
}

// Returns 2 when the request fails or carries no integer value, so that a failed read can be told
// from a level of 0 or 1.
int Widget::Gpio_read(int gpio) {
    const KbJson reply = call(*this, "/hardware?option=getinfo", "gpio_read", nullptr, {{"gpio_num", gpio}});
    int v = 2;
    if (status_is(reply, "00000") && reply.contains("data") && kb::int_at(reply["data"], "gpio_val", &v))
        return v;
    return 2;
}

void Widget::Gpio_write(int gpio, int value, const QString &mode) {
    call(*this, "/hardware?option=setinfo", "gpio_write", nullptr,
         {{"gpio_num", gpio}, {"gpio_val", value}, {"gpio_mode", mode.toStdString()}});
}

// Raises the seven lines one after another, then lowers them in the same order. The sleeps block
// the calling thread for 7 * 1000 + 7 * 500 ms, 10.5 seconds, and the requests add to that.
void Widget::Gpio_test_out_toggle() {
    lines(288, [this](int n) {
        Gpio_write(n, 1, QStringLiteral("out"));
        QThread::msleep(1000);
    });
    lines(288, [this](int n) {
        Gpio_write(n, 0, QStringLiteral("out"));
        QThread::msleep(500);
    });
}

void Widget::Gpio_test_in_set() {
    lines(130, [this](int n) { Gpio_write(n, 0, QStringLiteral("in")); });
    lines(256, [this](int n) { Gpio_write(n, 0, QStringLiteral("out")); });
    Gpio_test_out_toggle();
}

// All seven lines are made inputs before the first is read. The text has one "/" before each
// value, such as "/1/0/2/1/1/0/1", where 2 is a line that gave no value. The sleeps alone take 700
// ms.
void Widget::Gpio_test_read() {
    lines(130, [this](int n) {
        Gpio_write(n, 0, QStringLiteral("in"));
        QThread::msleep(50);
    });
    QString text;
    lines(130, [this, &text](int n) {
        text += QStringLiteral("/") + QString::number(Gpio_read(n));
        QThread::msleep(50);
    });
    ui->tally_status->setText(text);
}

void Widget::Gpio_test_read2() { Gpio_test_read(); }

KbJson Widget::Get_task_list() { return call(*this, "/record?option=getinfo", "record", "get_task_list"); }

// Returns 1 when the description is for product 13, else 0; a missing or unreadable file, or
// broken JSON, is also 0 and never throws a parse error to the caller.
int Widget::Product_json_read(const QString &path) {
    if (!path_exists(path))
        return 0;
    std::ifstream in(fs_path(path.toStdString()));
    if (!in) {
        std::cerr << "open " << path.toStdString() << " JSON failt." << std::endl;
        return 0;
    }
    KbJson doc;
    try {
        doc = json_parse<KbJson>(in);
    } catch (const std::exception &e) {
        std::cerr << "read " << path.toStdString() << "JSON error: " << e.what() << std::endl;
        return 0;
    }
    if (kb::empty_reply(doc) || !doc.is_object() || !doc.contains("product_id") || !doc["product_id"].is_string())
        return 0;
    // product_id has to be a string: "13" matches, a bare number 13 was already turned down above.
    // atoi stops at the first character that is no digit, so "13-b" matches as well.
    return std::atoi(doc["product_id"].get<std::string>().c_str()) == 13 ? 1 : 0;
}

// Looks for a matching description on the storages in the task list and shows the outcome as a
// hint. The first match ends the search, so with both storages fitting, the order of the list
// decides between 15 (SD card) and 16 (USB disk).
void Widget::Upgrade_md5_check() {
    const KbJson reply = Get_task_list();
    bool seen = false;
    if (reply.is_object() && reply.contains("data") && reply["data"].is_array()) {
        for (const KbJson &entry : reply["data"]) {
            int id = -1;
            if (!kb::int_at(entry, "storage_id", &id) || (id != 0 && id != 1))
                continue;
            seen = true;
            if (Product_json_read(id == 0 ? QStringLiteral("/mnt/sdcard/md5.json") : QStringLiteral("/mnt/USB1/md5.json"))) {
                hint_id = id == 0 ? 15 : 16;
                Hint_text_show();
                return;
            }
        }
    }
    // 19 means a storage was listed but held no matching description, 17 that neither storage was
    // listed, which includes a failed request.
    hint_id = seen ? 19 : 17;
    Hint_text_show();
}

// isDir follows links, so the link test is needed: a link to a folder goes to QFile::remove, which
// deletes the link and leaves the folder's contents. Returns 0 on success, -1 on failure.
int Widget::Path_remove(const QString &path) {
    const QString real = QString::fromStdString(fs_path(path.toStdString()));
    const QFileInfo info(real);
    if (info.isDir() && !info.isSymLink())
        return QDir(real).removeRecursively() ? 0 : -1;
    return QFile::remove(real) ? 0 : -1;
}

// Reads the description at path, deletes it, then posts its contents with the package's path, dir
// plus the file name, in the query. Nothing is reported back to the caller, whether the upload was
// made or not.
void Widget::Upgrade_file_upload(const QString &path, const QString &dir) {
    kb_guarded([&] {
        if (!path_exists(path))
            return;
        KbJson doc;
        {
            std::ifstream in(fs_path(path.toStdString()));
            try {
                doc = json_parse<KbJson>(in);
            } catch (const std::exception &) {
                // Left on the storage; nothing is sent.
                return;
            }
        }
        // The file is closed by now and its contents live on in doc. From here the description is
        // gone from the storage, even if the checks below refuse its name.
        Path_remove(path);
        if (!doc.is_object() || !doc.contains("filename") || !doc["filename"].is_string())
            return;
        const std::string name = doc["filename"].get<std::string>();
        if (!plain_file_name(name)) {
            qDebug() << "upgrade: the description names no plain file";
            return;
        }
        // A space or "&" in the name would break the query: "a b&c.bin" becomes "a%20b%26c.bin".
        // "/" is left as it is for the folders in dir, which must end in one because the name is
        // appended directly.
        const QByteArray query = QUrl::toPercentEncoding(dir + QString::fromStdString(name), "/");
        const std::string target =
            "/file?login_check_flag=1&option=filepath_upload&filename=" + query.toStdString();
        httplib::Client client("http://127.0.0.1:" + http_port.toLatin1().toStdString());
        // httplib applies this limit to each wait for data, so an answer that trickles in could
        // outlast it; the same number of seconds is therefore also passed to post_bounded.
        client.set_read_timeout(kUploadReadTimeoutS, 0);
        auto res = net_guard::post_bounded(client, target, doc.dump(4), "application/json", kb::kAnswerMax,
                                           std::chrono::seconds(kUploadReadTimeoutS));
        if (res && !res->body.empty())
            const KbJson dropped = json_parse_or_discarded<KbJson>(res->body);
    });
}
