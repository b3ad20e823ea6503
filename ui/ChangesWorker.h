#pragma once

#include "compare/ChangesSession.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

// Runs the Changes view's comparisons on a thread of its own, with read-only connections
// of its own (never the window's). Only the newest request counts: submitting one drops a
// request still waiting and asks a running one to stop. Results come back as signals on
// the thread that owns the worker, each tagged with its request's generation. Closing never
// waits for the thread: the request under way is cancelled, and a thread that does not end
// at once is left to end on its own.
class ChangesWorker : public QObject {
    Q_OBJECT
public:
    struct SizeHistory {
        std::vector<SizePoint> points;
        std::vector<std::string> files; // SizePoint::entry indexes these
    };

    explicit ChangesWorker(QObject* parent = nullptr);
    ~ChangesWorker() override;

    void submit(std::uint64_t generation, ChangesSession::Request request, bool withHistory);

signals:
    void viewReady(quint64 generation, std::shared_ptr<const ChangesSession::View> view);
    void historyReady(quint64 generation,
                      std::shared_ptr<const ChangesWorker::SizeHistory> history);
    void failed(quint64 generation, const QString& message);
    void finished(quint64 generation);

private:
    // What the thread uses; it outlives the worker when the thread does.
    struct Shared;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace tarnwick
