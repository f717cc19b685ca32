// The long-job worker: lives in its own thread, runs the request the main
// window published and answers with one compact JSON text. Its jobs come
// with the vidcore link; the window wires it up from the start.
#pragma once

#include <QObject>
#include <QString>

class Worker : public QObject {
    Q_OBJECT

  public:
    explicit Worker(QObject *parent = nullptr) : QObject(parent) {}

    // The API port as decimal text; set before any job runs.
    void http_port_refrush(const QString &port) { http_port = port; }

  signals:
    void dataReady(QString Msg);

  public slots:
    void time_consum_run();
    void modifi_device(QString device_info);

  public:
    QString http_port;
};
