// The notification server: vidcore posts the events the LCD must react to
// at once (a key, the volume overlay, upgrade progress, a temperature
// warning, shutdown, a new preview producer, app and Bluetooth connections,
// factory mode, an image flip) to "/osd" on port 9460; each is re-emitted
// as a signal. The same server hands out the static files of
// "/mnt/apps/www/" that are there for anyone (serve_static_folder).
//
// Only vidcore may notify: it posts from 127.0.0.1, and a host on the LAN
// must not be able to shut the device down or cover its screen, neither
// straight nor through a request the device relays for it (local_request.h).
// Others get 403 and nothing is emitted. The server is common/net's
// NotificationServer: the LAN holds a few of its workers at most.
//
// Threads: the server's own thread and its connection workers, which
// emit; the slots run in the GUI thread as queued calls. The dispatcher
// keeps no state but the notices that came before their signal had a
// listener (below, under a lock of its own), so no lock is shared with the
// rest of lcdpanel. No exception leaves a worker: a request that fails is
// answered 500.
//
// The server listens from the start of the window, which wires the signals
// only once its pages are built: a notice that came in between (vidcore
// sends a program started again the notices that set its state, the
// preview's shared memory among them, as soon as it answers) would be
// answered and lost. The last such notice of each signal is kept and
// emitted when the signal's first listener connects.
#pragma once

#include <QMetaMethod>
#include <QThread>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Com_Monitor : public QThread {
    Q_OBJECT

  public:
    static constexpr int kPort = 9460;
    // Largest notification body taken; a larger one is answered 413.
    static constexpr size_t kMaxBody = 64 * 1024;

    // Starts the server thread and returns at once.
    Com_Monitor();
    // Stops the server and waits for its thread (lcdpanel keeps the object
    // for its whole run; tests make and drop several).
    ~Com_Monitor() override;

    // True once the server listens (false when the port could not be bound
    // or before the thread got there).
    bool listening() const;

    // A notification body in, the reply object out, the signals as a side
    // effect. Throws std::exception for a body that is no JSON, a "group"
    // or "opt" that is no string, a required value that is missing and a
    // value of the wrong type; nothing is emitted then.
    void dispatchNotification(const std::string &body, nlohmann::json &reply);

    struct Server;

  signals:
    void server_instruction(int status);
    void bt_server_instruction(int status);
    void upgrade_server_instruction(int percent);
    void shutdownStatus(int flag);
    void hdmi_out_hint_close();
    void TempWarningStatus(int flag);
    void shard_memory_signal();
    void factory_signal(int flag);
    void gforce_imgflip_signal(int value);
    void Key_value_signal(int key);
    void Volume_signal(int show_time);

  protected:
    void connectNotify(const QMetaMethod &signal) override;

  private:
    void startServerThread();
    static void serve(std::shared_ptr<Server> server, std::string static_dir);
    // Emits the signal, or keeps the emission for its first listener.
    template <typename... A> void deliver(void (Com_Monitor::*signal)(A...), A... args);

    std::shared_ptr<Server> server_;
    bool started_ = false;
    std::mutex early_mu_;
    std::vector<std::pair<QMetaMethod, std::function<void()>>> early_;
};

// True for a peer address on loopback: 127.0.0.0/8, ::1 and IPv4-mapped
// 127.0.0.0/8.
bool com_monitor_peer_is_loopback(const std::string &addr);
