/*
 * Builds and tears down the window, reads its port, texts and style from files, and carries its
 * requests over HTTP. Requests made here go through Http_request, which either posts at once and
 * blocks the caller or, for reads during a timer refresh, takes the poll's reply; Reads switches
 * between the two and closes a poll round. Keys wait in a mutex-guarded deque until they are
 * taken. The constructor and destructor depend on their order, because the key server and the
 * worker run on threads of their own and reach into the window.
 */
#include "widget.h"

#include "hostroot.h"
#include "http_guard.h"
#include "http_request.h"
#include "shared_icon.h"
#include "ui_widget.h"
#include "worker.h"

#include <httplib.h>

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <ftw.h>
#include <sys/stat.h>

TdJson language_kb;

namespace {

// The whole file, or false when it cannot be opened.
bool read_file(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

} // namespace

Widget::Widget(QWidget *parent)
    : QWidget(parent), ui(new Ui_Widget), osd_server(new NotificationServer), request_timeout_ms_(kGuiReadTimeoutMs) {
    // Step 2: the fonts and members hold their initial values (above).
    ui->setupUi(this);

    // Step 4: the window takes the primary screen; the grid units follow.
    grid_div = 20;
    QRect geometry(0, 0, 800, 600);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        geometry = screen->geometry();
    screen_w = geometry.width();
    screen_h = geometry.height();
    // Integer division drops the remainder: a 1920 by 1080 screen gives unit_h 24 and unit_v 13,
    // and the 800 by 600 fallback gives 10 and 7.
    unit_v = screen_h / 80;
    unit_h = screen_w / 80;
    setFixedSize(screen_w, screen_h);
    ui->widget->setGeometry(0, 0, screen_w, screen_h);

    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);

    // fonts[1] to fonts[19] get 19 to 37 pixels; fonts[0] keeps its default size.
    for (int i = 1; i < 20; ++i)
        fonts[i].setPixelSize(18 + i);

    readHttpPort();
    Screens_init();

    // The mutex and the screens must exist before the server starts, since its thread may use them
    // at once.
    pthread_mutex_init(&osd_mutex, nullptr);
    Osd_server_start();

    QFile style(QStringLiteral(":/style_1.qss"));
    if (style.open(QFile::ReadOnly)) {
        QByteArray bytes = style.readAll();
        // Only the bytes before the first NUL are taken as style text.
        int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        setStyleSheet(QString::fromUtf8(bytes));
        style.close();
    } else {
        qDebug() << "Failed to open style sheet file!";
    }

    for (int i = 0; i < 30; ++i) {
        focus_col[i] = 0;
        focus_row[i] = 0;
    }

    tick_poll_ = std::make_unique<TickPoll>(kGuiReadTimeoutMs);
    overflow_timer = new QTimer(this);
    change_timer = new QTimer(this);
    play_timer = new QTimer(this);
    // Timeouts are delivered by the event loop, so starting the timers ahead of their connects
    // below loses no tick.
    overflow_timer->start(1000);
    change_timer->start(1000);
    play_timer->start(1000);

    // The worker gets no parent because Qt refuses to move an object that has one to another
    // thread. Once it has moved, time_consum reaches it queued on its own thread, and a dataReady
    // emitted there comes back queued to the GUI thread.
    worker = new Worker;
    worker_thread_ = new QThread;
    worker->moveToThread(worker_thread_);
    connect(worker, &Worker::dataReady, this, &Widget::onDataReady);
    worker_thread_->start(QThread::InheritPriority);
    connect(this, &Widget::time_consum, worker, &Worker::time_consum_run);

    connect(this, &Widget::server_instruction, this, &Widget::Interface_Show);
    connect(overflow_timer, &QTimer::timeout, this, &Widget::on_timer_overflow);
    connect(change_timer, &QTimer::timeout, this, &Widget::on_timer_change);
    connect(play_timer, &QTimer::timeout, this, &Widget::Play_change);

    worker->http_port_refrush(http_port_text);

    setCursor(Qt::BlankCursor);
    installEventFilter(this);
}

Widget::~Widget() {
    // The server thread serves the window's members and the worker may be
    // in a job: both end and are joined before anything goes.
    if (osd_thread_.joinable()) {
        // A stop that comes before the server runs could go unnoticed and leave the join waiting
        // forever, so this waits until it either runs or has finished.
        while (!osd_done_ && !osd_server->is_running())
            std::this_thread::yield();
        osd_server->stop();
        osd_thread_.join();
    }
    worker->stop();
    // quit ends the thread's event loop and wait joins it; Qt aborts the program when a QThread is
    // deleted while still running.
    worker_thread_->quit();
    worker_thread_->wait();
    delete worker;
    delete worker_thread_;
    pthread_mutex_destroy(&osd_mutex);
    delete ui;
}

bool Widget::eventFilter(QObject *, QEvent *) { return false; }

void Widget::readHttpPort() {
    std::string text;
    if (!read_file(fs_path("/mnt/appsconfig/config/network_setup.json"), text)) {
        std::cout << "Failed to open JSON file." << std::endl;
        return;
    }
    std::string why;
    TdJson doc = td_json_parse(text, &why);
    if (!why.empty()) {
        std::cout << "Failed to parse JSON: " << why << std::endl;
        return;
    }
    // A document without an integer ports.http keeps the defaults, as a
    // parse failure does.
    const TdJson *ports = doc.is_object() && doc.contains("ports") ? &doc["ports"] : nullptr;
    // The checks go from the outside in, so a missing or non-object ports is never looked into. A
    // port written as the text "80" is refused too.
    if (!ports || !ports->is_object() || !ports->contains("http") || !(*ports)["http"].is_number_integer()) {
        std::cout << "Failed to parse JSON: no integer ports.http" << std::endl;
        return;
    }
    http_port = (*ports)["http"].get<int>();
    http_port_text = QString::number(http_port);
}

void Widget::Language_file_load() {
    std::string text;
    if (!read_file(fs_path("/mnt/apps/config/language/language-touchdeck.json"), text)) {
        std::cout << "Failed to open JSON file." << std::endl;
        return;
    }
    std::string why;
    TdJson doc = td_json_parse(text, &why);
    if (!why.empty()) {
        std::cout << "Failed to parse JSON: " << why << std::endl;
        return;
    }
    // Reached only after a clean parse, so a failed load leaves the earlier language_kb and lang
    // in place.
    language_kb = doc;
    // Any id but 0 and 1 falls back to English and is stored that way: 7 becomes 1.
    if (language_id != 0 && language_id != 1)
        language_id = 1;
    const char *section = language_id == 0 ? "Chinese" : "English";
    if (language_kb.is_object() && language_kb.contains(section))
        lang = language_kb[section];
    else
        lang = TdJson();
}

QString Widget::text(const char *group, const char *key) const { return text(group, key, -1); }

QString Widget::text(const char *group, const char *key, int index) const {
    const TdJson *v = nullptr;
    if (lang.is_object()) {
        auto g = lang.find(group);
        if (g != lang.end() && g->is_object()) {
            auto k = g->find(key);
            if (k != g->end())
                v = &*k;
        }
    }
    // Index -1 means the value itself. With an index, a value that is no array or is too short
    // counts as missing, the same as an absent key.
    if (v && index >= 0)
        v = v->is_array() && size_t(index) < v->size() ? &(*v)[size_t(index)] : nullptr;
    if (v && v->is_string())
        return QString::fromStdString(v->get<std::string>());
    // The name also serves as the once-only mark, so each index of an array is reported
    // separately, such as "group/key/2".
    std::string name = std::string(group) + "/" + key;
    if (index >= 0)
        name += "/" + std::to_string(index);
    if (!missing_texts_.contains(name)) {
        missing_texts_[name] = true;
        qWarning("touchdeck: no text %s in the language file", name.c_str());
    }
    return QString();
}

const QIcon &Widget::icon(const char *resource) { return shared_icon(QString::fromLatin1(resource)); }

TdJson Widget::Http_request(char *path, const TdJson &body) {
    // The path alone decides what is a read; any request without option=getinfo is treated as a
    // change.
    const bool read = std::strstr(path, "option=getinfo") != nullptr;
    if (read && polling && !polls_inline)
        return tick_poll_->reply(http_port_text, path, body);
    // The poll's data is forgotten after the post whatever the reply, since a change that timed
    // out may still have been carried out.
    TdJson reply = td_http_post(http_port_text, path, body, request_timeout_ms_);
    // What the poll fetched before a change is the state before it.
    if (!read)
        poll_forget();
    return reply;
}

uint64_t Widget::poll_rounds() const { return tick_poll_->rounds(); }

size_t Widget::osd_sends_pending() const { return tick_poll_->sends_pending(); }

void Widget::poll_forget() { tick_poll_->forget(); }

void Widget::set_poll_timeout_ms(int ms) { tick_poll_->set_read_timeout_ms(ms); }

// outermost_ is settled before the depth rises. A refresh at depth 0 is outermost and makes it 1;
// one nested in it is not and makes it 2. A non-poll Reads inside turns polling off for its
// lifetime and leaves the depth alone.
Widget::Reads::Reads(Widget &w, bool poll)
    : w_(w), was_(w.polling), poll_(poll), outermost_(poll && w.refresh_depth_ == 0) {
    w.polling = poll;
    if (poll)
        ++w.refresh_depth_;
}

Widget::Reads::~Reads() {
    // Restoring the saved value rather than clearing it lets an outer refresh go on polling after
    // an inner scope ends.
    w_.polling = was_;
    if (poll_)
        --w_.refresh_depth_;
    // The reads the refresh noted go to the poll thread.
    if (outermost_)
        w_.tick_poll_->round();
}

namespace {

// Keys kept while the GUI thread is held; one held past this many more is
// refused.
constexpr size_t kKeysKept = 256;

} // namespace

void Widget::queue_key(int key) {
    std::lock_guard<std::mutex> lk(keys_mutex_);
    // A full queue refuses the newest key and keeps the older ones in order.
    if (keys_.size() >= kKeysKept) {
        qWarning("touchdeck: %zu keys are waiting; key %d is dropped", kKeysKept, key);
        return;
    }
    keys_.push_back(key);
}

bool Widget::take_key(int &key) {
    std::lock_guard<std::mutex> lk(keys_mutex_);
    // key is left untouched when nothing waits.
    if (keys_.empty())
        return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
}

void Widget::untake_key(int key) {
    std::lock_guard<std::mutex> lk(keys_mutex_);
    // No limit applies here, so a key put back is never lost; the queue may briefly hold 257.
    keys_.push_front(key);
}

bool Widget::keys_waiting() {
    std::lock_guard<std::mutex> lk(keys_mutex_);
    // The answer holds only for the moment of the lock, as another thread may queue a key right
    // after.
    return !keys_.empty();
}

namespace {

// The reply's member `key` as text; empty when it is no text.
std::string reply_text(const TdJson &reply, const char *key) {
    auto it = reply.find(key);
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An empty object or array counts as no reply, like null.
bool usable(const TdJson &reply) { return (reply.is_object() || reply.is_array()) && !reply.empty(); }

} // namespace

void Widget::set_osd_state(int state) {
    char path[kPathSize] = {};
    std::snprintf(path, sizeof path, "/osd?option=setinfo");
    // For state 3 the body is {"group":"ui","opt":"set_osd_state","data":{"osd_state":3}}.
    TdJson body;
    body["group"] = "ui";
    body["opt"] = "set_osd_state";
    body["data"]["osd_state"] = state;
    // Told at every screen change: on the poll thread, so that a vidcore
    // that does not answer never holds a key's screen change.
    if (!polls_inline) {
        tick_poll_->send(http_port_text, path, body);
        return;
    }
    TdJson reply = Http_request(path, body);
    if (!usable(reply) || !reply.is_object())
        return;
    // A refusal is only logged; the caller is not told.
    if (reply_text(reply, "rsp") != "succeed") {
        auto status = reply.find("status");
        qDebug().noquote() << "set_osd_state" << QString::fromStdString(td_json_dump(status != reply.end() ? *status : TdJson(), 4));
    }
}

TdJson Widget::get_audio_all() {
    char path[kPathSize] = {};
    std::snprintf(path, sizeof path, "/audio?option=getinfo");
    TdJson body;
    body["group"] = "all";
    return Http_request(path, body);
}

int Widget::get_ao_volume() {
    char path[kPathSize] = {};
    std::snprintf(path, sizeof path, "/audio?option=getinfo");
    TdJson body;
    body["group"] = "get_ao_volume";
    TdJson reply = Http_request(path, body);
    // Every failure returns 0, which callers cannot tell from a real volume of 0.
    if (!usable(reply) || !reply.is_object() || reply_text(reply, "status") != "00000")
        return 0;
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return 0;
    auto v = data->find("ao_volume");
    return v != data->end() && v->is_number_integer() ? v->get<int>() : 0;
}

TdJson Widget::get_hardware_version() {
    char path[kPathSize] = {};
    std::snprintf(path, sizeof path, "/system?option=getinfo");
    TdJson body;
    body["group"] = "get_hardware_version";
    return Http_request(path, body);
}

namespace {

// A nonzero return stops nftw, so the first entry that cannot be removed ends the walk and what is
// left stays on disk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return std::remove(path) == 0 ? 0 : 1; }

} // namespace

// Returns 0 when nothing is left at the path, including when nothing was there to begin with, and
// 1 for an empty path or a failure.
int Widget::Rm_path(const QString &path) {
    // The path as it is, no shell: a directory goes with everything below
    // it, deepest first, without following links.
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at a link itself, so a link to a directory is removed as a single entry below
    // and its target is kept.
    if (local.isEmpty() || lstat(local.constData(), &st) != 0)
        return local.isEmpty() ? 1 : (errno == ENOENT ? 0 : 1);
    if (!S_ISDIR(st.st_mode))
        return std::remove(local.constData()) == 0 ? 0 : 1;
    // FTW_DEPTH visits contents before their directory, which remove needs because it takes only
    // empty ones. 16 caps the directories nftw holds open, not the depth it reaches. Its result is
    // not used; the lstat after it decides.
    nftw(local.constData(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return lstat(local.constData(), &st) == 0 ? 1 : 0;
}
