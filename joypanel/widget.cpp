// The main window's start-up, its readers, the timers' slots and its end.
#include "widget.h"

#include "hostroot.h"
#include "http_communication.h"
#include "json_parse.h"
#include "pages.h"
#include "serialport.h"
#include "shared_icon.h"
#include "thread.h"
#include "ui_widget.h"

#include <httplib.h>

#include <QCursor>
#include <QDebug>
#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QThread>
#include <QTimer>

#include <fstream>
#include <iostream>
#include <sstream>

KbJson language_kb;

namespace {

const char kNetworkSetup[] = "/mnt/appsconfig/config/network_setup.json";
const char kLanguageFile[] = "/mnt/apps/config/language/language-kb.json";
const char kPanelSetup[] = "/mnt/appsconfig/config/joypanel_setup.json";
const char kSystemSetup[] = "/mnt/appsconfig/config/system_setup.json";

// The parsed document of a fixed path; null, with the reader's message
// written, when the file cannot be opened or is no JSON.
KbJson read_document(const char *device_path) {
    std::ifstream in(fs_path(device_path), std::ios::binary);
    if (!in) {
        std::cout << "Failed to open JSON file." << std::endl;
        return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        return json_parse<KbJson>(text.str());
    } catch (const std::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
        return nullptr;
    }
}

// A timer of the window started with its interval and stopped at once, so
// that it keeps the interval without running.
QTimer *idle_timer(QObject *parent, int ms) {
    auto *t = new QTimer(parent);
    t->start(ms);
    t->stop();
    return t;
}

// The fallback logins are settings of the keyboard's own: each text the
// file holds replaces the factory value.
void read_fallback_logins(Widget &w) {
    const KbJson doc = read_document(kPanelSetup);
    if (!doc.is_object())
        return;
    auto take = [&doc](const char *key, QString &to) {
        if (doc.contains(key) && doc[key].is_string())
            to = QString::fromStdString(doc[key].get<std::string>());
    };
    take("web_fallback_user", w.web_fallback_user);
    take("rtsp_fallback_user", w.rtsp_fallback_user);
    take("rtsp_fallback_password", w.rtsp_fallback_password);
}

// The device's language as its system settings keep it, so that the
// pages are in it from the start: the poll brings vidcore's only seconds
// later (ten at the most), and until then the texts were the first
// section's, Chinese on a device set to English. A document without one
// leaves the section as it is.
void select_device_language(Widget &w) {
    const KbJson doc = read_document(kSystemSetup);
    if (doc.is_object() && doc.contains("sys_attr") && doc["sys_attr"].is_object()
        && doc["sys_attr"].contains("language_id") && doc["sys_attr"]["language_id"].is_number_integer())
        w.Language_select(doc["sys_attr"]["language_id"].get<int>());
}

} // namespace

Widget::Widget(QWidget *parent) : QWidget(parent), ui(new Ui_Widget), server(new httplib::Server) {
    // Step 3: the form.
    ui->setupUi(this);
    // Step 4.
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Step 5: the per-page focus and the light table start cleared (their
    // initialisers); the server's mutex needs no set-up.

    // Step 6.
    qDebug() << "read file info";
    Http_port_read();
    Language_file_load();
    select_device_language(*this);
    read_fallback_logins(*this);

    // Step 7: the ten-second timer, the test timer and the seven timers
    // that run once per start.
    refresh_timer = new QTimer(this);
    refresh_timer->start(10000);
    connect(refresh_timer, &QTimer::timeout, this, &Widget::Timed_refresh);
    kb_test_timer = idle_timer(this, 1000);
    connect(kb_test_timer, &QTimer::timeout, this, &Widget::Test_refresh);
    long_press_timer = idle_timer(this, 1000);
    hint_timer = idle_timer(this, 2000);
    combination_timer = idle_timer(this, 10000);
    input_timer = idle_timer(this, 1000);
    hint_cancel_timer = idle_timer(this, 1000);
    speed_timer = idle_timer(this, 100);
    focus_timer = idle_timer(this, 110);

    // Step 8.
    wait_movie = new QMovie(QStringLiteral(":/icon/wite.gif"));

    // Step 9: the widgets made in code, then the fixed texts.
    qDebug() << "language init";
    Output_button_row_create();
    Language_text_refresh();

    // Step 10.
    setCursor(Qt::BlankCursor);

    // Step 11: layout and style sheet for display_mode and theme.
    qDebug() << "ui init start";
    ui_change();

    // Step 12: the logo label, hidden.
    ui->talvenor->setProperty("class", "label5");
    ui->talvenor->setGeometry(0, 0, screen_width, screen_height);
    ui->talvenor->setPixmap(shared_icon(QStringLiteral(":/icon/talvenor.png"))
                                .pixmap(QSize(35 * unit_h, 30 * unit_h), QIcon::Normal, QIcon::Off));
    ui->talvenor->setAlignment(Qt::AlignCenter);
    ui->talvenor->hide();

    // Step 13.
    image_state = lang.is_object() && lang.contains("image_default") ? lang["image_default"] : KbJson();

    // Step 14: the keypad port on its own thread.
    qDebug() << "serialport init";
    Serialport_start();

    // Step 15.
    connect(long_press_timer, &QTimer::timeout, this, &Widget::Input_event_time_long);
    connect(combination_timer, &QTimer::timeout, this, &Widget::conbination_time_cancel);
    connect(input_timer, &QTimer::timeout, this, &Widget::input_time_cancel);
    connect(hint_cancel_timer, &QTimer::timeout, this, &Widget::hint_time_cancel);
    connect(hint_timer, &QTimer::timeout, this, &Widget::hint_timeout_refresh);
    connect(speed_timer, &QTimer::timeout, this, &Widget::pt_speed_timeout_refresh);
    connect(focus_timer, &QTimer::timeout, this, &Widget::focus_timeout_refresh);

    // Step 16: the long-job worker.
    qDebug() << "long time thread init";
    worker = new Worker;
    worker_thread = new QThread;
    worker->moveToThread(worker_thread);
    connect(worker, &Worker::dataReady, this, &Widget::onDataReady);
    worker_thread->start(QThread::InheritPriority);
    connect(this, &Widget::time_consum, worker, &Worker::time_consum_run);
    connect(this, &Widget::modify_device_info, worker, &Worker::modifi_device);

    // Step 17: the poll.
    qDebug() << "get info thread init";
    http_com = new Http_com;
    http_com_thread = new QThread;
    http_com->moveToThread(http_com_thread);
    connect(http_com, &Http_com::Timedatarefrush, this, &Widget::onTimeDatarefrush);
    http_com_thread->start(QThread::InheritPriority);
    connect(this, &Widget::status_data_refrush, http_com, &Http_com::Refresh_data);
    connect(this, &Widget::speed_data_refrush, http_com, &Http_com::Get_PT_speed);

    // Step 18: no request has been made yet, so the direct calls are safe.
    worker->http_port_refrush(http_port);
    http_com->http_port_refrush(http_port);

    // Step 19.
    connect(this, &Widget::server_instruction, this, &Widget::Interface_Show);
    connect(this, &Widget::HDMI_LCD_change, this, &Widget::Output_refrush);
    connect(this, &Widget::image_data_refrush, this, &Widget::onTimeDataReady);

    // Step 20.
    qDebug() << "http server init";
    http_server_init();

    // Step 21: the first ten-second tick comes 10 s from here.
    refresh_timer->start(10000);

    // Step 22: the keypad's start-up, blocking the GUI thread.
    qDebug() << "Keyboard panel initialization";
    Kb_init_send();
    QThread::msleep(2000);
    Key_light_refresh_all();
    QThread::msleep(1000);
}

Widget::~Widget() {
    Http_server_stop();
    // The poll's timer lives on the poll thread: it is stopped there, so
    // deleting the poll object below stops no timer across threads.
    if (http_com && http_com_thread && http_com_thread->isRunning())
        QMetaObject::invokeMethod(http_com, [c = http_com] {
            if (c->poll_timer)
                c->poll_timer->stop();
        }, Qt::BlockingQueuedConnection);
    // The key lights still queued for the line leave before it closes.
    if (serialport)
        serialport->drain();
    for (QThread *t : {serial_thread, worker_thread, http_com_thread}) {
        if (t) {
            t->quit();
            t->wait();
        }
    }
    delete ui;
    ui = nullptr;
    delete serialport;
    delete worker;
    delete http_com;
    delete serial_thread;
    delete worker_thread;
    delete http_com_thread;
    delete wait_movie;
}

void Widget::Http_port_read() {
    KbJson doc = read_document(kNetworkSetup);
    if (doc.is_null())
        return;
    const KbJson *port = nullptr;
    if (doc.is_object() && doc.contains("ports") && doc["ports"].is_object() && doc["ports"].contains("http"))
        port = &doc["ports"]["http"];
    if (port && port->is_number_integer())
        http_port = QString::number(port->get<long long>());
}

void Widget::Language_file_load() {
    language_kb = read_document(kLanguageFile);
    Language_select(0);
}

void Widget::Language_select(int index) {
    const char *member = index == 0 ? "Chinese" : "English";
    if (language_kb.is_object() && language_kb.contains(member))
        lang = language_kb[member];
    else
        lang = nullptr;
}

void Widget::Serialport_start() {
    serialport = new Serialport;
    serial_thread = new QThread;
    serialport->moveToThread(serial_thread);
    connect(serialport, &Serialport::serial_port_dataReady, this, &Widget::readData);
    serial_thread->start(QThread::InheritPriority);
}

int Widget::Menu_update() { return 1; }

void Widget::SerialPort_thread() {}

void Widget::Test_refresh() {
    kb_guarded([&] {
        if (hardware_version == 3)
            Gpio_test_read2();
        else
            Gpio_test_read();
    });
}

void Widget::hint_timeout_refresh() {
    kb_guarded([&] {
        if (func_hint_shown != 1)
            return;
        num_input = -1;
        num_input_digits = 0;
        Func_key_light(10);
        bool clear = true;
        if (cur_page == page::kChannel4)
            clear = focus_sub[1] >= 0 && focus_sub[1] <= 1 && focus_index[1] >= 0 && focus_index[1] <= 1;
        if (clear) {
            ui->C1_Prompt_instruction_0->setText(QString());
            ui->C4_1_Prompt_instruction->setText(QString());
            ui->C4_2_Prompt_instruction->setText(QString());
            ui->C4_3_Prompt_instruction->setText(QString());
            ui->C4_0_Prompt_instruction->setText(QString());
            if (channel4_hint_label)
                channel4_hint_label->setText(QString());
            ui->C4_cammera_ip_0->show();
            ui->C4_cammera_ip_1->show();
            ui->C4_cammera_ip_2->show();
            ui->C4_cammera_ip_3->show();
        }
        hint_timer->stop();
        func_hint_shown = 0;
    });
}

void Widget::conbination_time_cancel() {
    kb_guarded([&] {
        if (conbination_pending != 1)
            return;
        number_wait = 0;
        conbination_pending = 0;
        combination_timer->stop();
        Num_input_reset();
    });
}

void Widget::input_time_cancel() {
    kb_guarded([&] {
        tap_index = 0;
        input_timer->stop();
        if (cur_page == page::kTextInput) {
            tap_key = -1;
            Char_candidates_show(-1, 0);
        }
    });
}

void Widget::hint_time_cancel() {
    kb_guarded([&] {
        Hint_close();
        hint_cancel_timer->stop();
    });
}

void Widget::pt_speed_timeout_refresh() {
    kb_guarded([&] {
        speed_timer->stop();
        int sent[4];
        for (int i = 0; i < 4; ++i)
            sent[i] = pt_speeds[i] == 0 ? 1 : pt_speeds[i];
        Set_ctrl_speed_info(sent[0], sent[1], sent[2], sent[3]);
        const std::array<int, 4> read = Get_ctrl_speed_info();
        for (int i = 0; i < 4; ++i)
            pt_speeds[i] = read[i];
        Speed_zone_light_refresh();
    });
}

void Widget::focus_timeout_refresh() {
    kb_guarded([&] {
        Ptz_focus(0);
        focus_timer->stop();
    });
}
