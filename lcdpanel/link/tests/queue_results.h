// The result texts a set-request queue emits, in order, taken on its
// worker's thread (no event loop is needed).
#pragma once

#include "http_com_set.h"

#include "time_scale.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace lcdlink_test {

class QueueResults {
  public:
    explicit QueueResults(Http_com_set &set) {
        QObject::connect(&set, &Http_com_set::resultReady, &ctx_,
                         [this](const QString &r) {
                             std::lock_guard<std::mutex> lk(mtx_);
                             texts_.push_back(r.toStdString());
                             cv_.notify_all();
                         },
                         Qt::DirectConnection);
    }
    // The first `n` texts, waited for; fewer when they do not come.
    std::vector<std::string> wait(size_t n, int timeout_ms = 8000) {
        std::unique_lock<std::mutex> lk(mtx_);
        cv_.wait_for(lk, std::chrono::milliseconds(e2e::scaled_ms(timeout_ms)), [&] { return texts_.size() >= n; });
        return texts_;
    }
    // Every text up to `last`, waited for; all texts when it does not come.
    std::vector<std::string> wait_for_text(const std::string &last, int timeout_ms = 8000) {
        std::unique_lock<std::mutex> lk(mtx_);
        cv_.wait_for(lk, std::chrono::milliseconds(e2e::scaled_ms(timeout_ms)),
                     [&] { return !texts_.empty() && texts_.back() == last; });
        return texts_;
    }
    // The text after the last one next() gave, waited for ("" when none
    // came).
    std::string next(int timeout_ms = 30000) {
        std::unique_lock<std::mutex> lk(mtx_);
        if (!cv_.wait_for(lk, std::chrono::milliseconds(e2e::scaled_ms(timeout_ms)),
                          [&] { return taken_ < texts_.size(); }))
            return "";
        return texts_[taken_++];
    }
    void clear() {
        std::lock_guard<std::mutex> lk(mtx_);
        texts_.clear();
        taken_ = 0;
    }

  private:
    QObject ctx_;
    std::mutex mtx_;
    std::condition_variable cv_;
    std::vector<std::string> texts_;
    size_t taken_ = 0;
};

} // namespace lcdlink_test
