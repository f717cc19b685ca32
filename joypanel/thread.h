// The long-job worker: lives in its own thread, runs the job the main
// window published in the shared job record (or a device record handed by
// signal) and answers each with one compact JSON text tagged with its
// "thread_mode".
#pragma once

#include "kb_json.h"

#include <QJsonObject>
#include <QString>
#include <QThread>

#include <cstdint>
#include <mutex>

// The one shared job record: the type of the job last published and one
// group of fields per job type. A pending flag is 1 from the publish until
// the worker has run the job.
struct Time_consum_msg {
    int32_t type = 0;
    int32_t group1[4] = {};
    int32_t group2[3] = {};
    int32_t group3[3] = {};
    int32_t group4[5] = {};
    int32_t search_mode = 0;
    int32_t search_done = 0;
    int32_t search_pending = 0;
    int32_t spare6 = 0;
    int32_t cam_id = 0;
    int32_t cam_pending = 0;
    int32_t spare7 = 0;
    int32_t group_id = 0;
    int32_t group_pending = 0;
    int32_t group8 = 0;
    int32_t ctrl_list_pending = 0;
    int32_t ndi_pending = 0;

    // Copies the whole shared record into `out` (the caller holds the
    // mutex).
    static void fetch(Time_consum_msg &out);
    // Copies the group of `job_type` (1..10) and `type` from `in` into the
    // shared record; another job type copies nothing (the caller holds the
    // mutex).
    static void publish(const Time_consum_msg &in, int job_type);
    // The pending flag of a job type the worker runs (5, 6, 7, 9, 10);
    // null for any other.
    int32_t *pending_of(int job_type);
};

extern Time_consum_msg time_consum_msg;
extern std::mutex time_consum_mutex;

// The publishing protocol of the GUI thread for job types 5, 6, 7 and 10:
// false (nothing published) when that job is still pending, and for the
// NDI job also while any other job waits; otherwise the parameter
// (search mode, camera id, group id; unused for 10) set, the job marked
// pending and published. The caller emits Widget::time_consum after a true.
bool Time_consum_publish(int job_type, int value);

// A thread class used as a plain object moved to a thread of the window's:
// its own run does nothing.
class Worker : public QThread {
    Q_OBJECT

  public:
    explicit Worker(QObject *parent = nullptr) : QThread(parent) {}

    // The compact JSON text of a reply.
    static QString json_text(const KbJson &doc);
    // An object as indented JSON to the debug output.
    void printQJsonObject(const QJsonObject &obj);
    // One request on the worker's thread (its longer time-out).
    KbJson request(char *path, const KbJson &body);

  signals:
    void dataReady(QString Protocol_Search_list);

  public slots:
    void storage_formatting(int file_format, int storage_id);
    int start_record(int rec_flag, int video_icon, int index);
    void Media_seek(qint64 currentValue);
    void Change_workmode(int mode);
    void printFunc() {}
    int Get_workmode();
    void set_ctrl_device_from_device_list(int cam_id);
    void Set_ctrl_group(int group_id);
    int Search_info(int search_mode);
    void get_init_info();
    void Get_ctrl_list();
    // The NDI receive groups for the next NDI job ("Pubilc" for an empty
    // text); called directly by the GUI thread just before it publishes
    // that job.
    void NDI_recv_groups(const QString &groups);
    void ndi_set_recv_config();
    void time_consum_run();
    QJsonObject nlohmannJsonToQJsonObject(const KbJson &json);
    void modifi_device(QString Msg);
    // The API port as decimal text; set before any job runs.
    void http_port_refrush(const QString &port) { http_port = port; }

  public:
    QString http_port = QStringLiteral("80");
    QString ndi_groups;

  protected:
    void run() override {}

  private:
    // Tags the reply (a null reply becomes an object) and emits it.
    void emit_tagged(KbJson reply, int thread_mode);
};
