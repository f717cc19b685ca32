// The recorder as a program, planted as a user-interface program of the
// device (/mnt/apps/NAME): it listens on 9458 and writes every request as
// one JSON line to NAME.log beside itself, until it is ended.
#include "gui_recorder.h"

#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

int main(int, char **argv) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const std::string log = std::string(argv[0]) + ".log";
    {
        std::ofstream(log, std::ios::app) << nlohmann::json{{"started", getpid()}}.dump() << "\n";
    }
    e2e::GuiRecorder rec;
    if (!rec.start({9458}))
        return 1;
    std::mutex mu;
    size_t done = 0;
    // Writes the requests not yet written; at the end too, so the last
    // requests before the program is ended ("set_gui_close") are kept.
    auto flush = [&] {
        std::lock_guard<std::mutex> lk(mu);
        const auto all = rec.requests();
        std::ofstream out(log, std::ios::app);
        for (; done < all.size(); ++done)
            out << nlohmann::json{{"port", all[done].port}, {"query", all[done].query}, {"body", all[done].body}}.dump()
                << "\n";
    };
    std::thread writer([&] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            flush();
        }
    });
    writer.detach();
    int sig = 0;
    sigwait(&set, &sig);
    rec.stop();
    flush();
    _exit(0); // the writer thread still holds the recorder
}
