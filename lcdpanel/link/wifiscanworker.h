// The Wi-Fi scan: a worker object that the Wi-Fi control moves to a QThread
// of its own, since a scan can take up to 25 seconds. It keeps no state
// between scans; scans queued on its thread run one after another, and each
// answers with its request id and generation unchanged, so the control can
// tell a stale answer from the current one.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class WifiScanWorker : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

  public slots:
    // Sends the scan request and emits completed with the compact JSON of
    // the answer (or of the request layer's Wi-Fi error reply). Never
    // throws.
    void scan(unsigned long long request_id, unsigned long long generation, const QString &port);

  signals:
    void completed(unsigned long long request_id, unsigned long long generation, const QByteArray &reply);
};
