// The one-second poll of vidcore: lives in its own thread and hands each
// result to the main window as one compact JSON text. The poll does nothing
// until the window has enabled it. A thread class used as a plain object
// moved to a thread of the window's: its own run does nothing.
#pragma once

#include "kb_json.h"

#include <QString>
#include <QThread>

#include <atomic>

class QTimer;

class Http_com : public QThread {
    Q_OBJECT

  public:
    // Starts the one-second timer (it moves to the poll's thread with the
    // object).
    explicit Http_com(QObject *parent = nullptr);

    // Lets the poll run (1) or not (0); called from the GUI thread.
    void start_http_status(int flag);
    // One request on the poll's thread.
    KbJson request(char *path, const KbJson &body);

  signals:
    void TimedataReady(QString Protocol_Search_list);
    void Timedatarefrush(QString Protocol_Search_list);

  public slots:
    void printFunc() {}
    void Refresh_data();
    void get_init_info();
    void Get_PT_speed();
    // The API port as decimal text; set before any poll runs.
    void http_port_refrush(const QString &port) { http_port = port; }

  public:
    QString http_port = QStringLiteral("80");
    KbJson poll_doc;
    std::atomic<int> poll_enabled{0};
    int lan_countdown = 0;
    int vo_known = 0;
    QTimer *poll_timer = nullptr;

  protected:
    void run() override {}
};
