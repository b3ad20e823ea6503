#pragma once

#include "compare/ChangesSession.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarnwick {

// Runs the Changes view's comparisons on a thread of its own, with read-only connections
// of its own (never the window's). Only the newest request counts: submitting one drops a
// request still waiting and asks a running one to stop. Results come back as signals on
// the thread that owns the worker, each tagged with its request's generation.
class ChangesWorker : public QObject {
    Q_OBJECT
public:
    struct History {
        std::vector<HistoryPoint> points;
        std::vector<std::string> files; // HistoryPoint::entry indexes these
    };

    explicit ChangesWorker(QObject* parent = nullptr);
    ~ChangesWorker() override; // stops the running request and waits for the thread

    void submit(std::uint64_t generation, ChangesSession::Request request, bool withHistory);

signals:
    void viewReady(quint64 generation, std::shared_ptr<const ChangesSession::View> view);
    void historyReady(quint64 generation, std::shared_ptr<const ChangesWorker::History> history);
    void failed(quint64 generation, const QString& message);
    void finished(quint64 generation);

private:
    struct Job {
        std::uint64_t generation = 0;
        ChangesSession::Request request;
        bool withHistory = false;
    };

    void run();
    void process(const Job& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    bool quit_ = false;
    std::atomic<std::uint64_t> latest_{0};
    std::atomic<bool> stopping_{false};
    ChangesSession session_; // used on the worker's thread only
    std::thread thread_;
};

} // namespace tarnwick
