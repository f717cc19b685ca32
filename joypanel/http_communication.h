// The one-second poll of vidcore: lives in its own thread and hands each
// result to the main window as one compact JSON text. Its requests come
// with the vidcore link; the window wires it up from the start.
#pragma once

#include <QObject>
#include <QString>

class Http_com : public QObject {
    Q_OBJECT

  public:
    explicit Http_com(QObject *parent = nullptr) : QObject(parent) {}

    // The API port as decimal text; set before any poll runs.
    void http_port_refrush(const QString &port) { http_port = port; }
    // Lets the poll run (1) or not (0); called from the GUI thread.
    void start_http_status(int flag);

  signals:
    void Timedatarefrush(QString Msg);

  public slots:
    void Refresh_data();
    void Get_PT_speed();

  public:
    QString http_port;
};
