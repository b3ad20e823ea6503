#include "ui/ChangesWorker.h"

#include <QMetaObject>

namespace tarnwick {

ChangesWorker::ChangesWorker(QObject* parent) : QObject(parent) {}

ChangesWorker::~ChangesWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ChangesWorker::submit(std::uint64_t generation, ChangesSession::Request request,
                           bool withHistory) {
    {
        std::lock_guard lock(mutex_);
        latest_ = generation;
        pending_ = Job{generation, std::move(request), withHistory};
        if (!thread_.joinable()) {
            // Started on first use: a window that never shows the tab keeps no thread.
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_all();
}

void ChangesWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || pending_.has_value(); });
            if (quit_) {
                return;
            }
            job = std::move(*pending_);
            pending_.reset();
        }
        process(job);
    }
}

void ChangesWorker::process(const Job& job) {
    const std::uint64_t generation = job.generation;
    const Cancellation stop([this, generation] { return stopping_ || latest_ != generation; });
    // Results are handed to the owner's thread; one for an older request is dropped there.
    auto post = [this](auto&& deliver) {
        QMetaObject::invokeMethod(this, std::forward<decltype(deliver)>(deliver),
                                  Qt::QueuedConnection);
    };
    try {
        auto view = std::make_shared<const ChangesSession::View>(session_.view(job.request, stop));
        post([this, generation, view] { emit viewReady(generation, view); });
        if (job.withHistory) {
            auto history = std::make_shared<History>();
            history->points = session_.history(job.request, *view, history->files, stop);
            post([this, generation, history] {
                emit historyReady(generation, std::shared_ptr<const History>(history));
            });
        }
    } catch (const Cancelled&) {
        // A newer request took its place.
    } catch (const std::bad_alloc&) {
        post([this, generation] {
            emit failed(generation, QStringLiteral("Not enough memory to compare."));
        });
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        post([this, generation, message] { emit failed(generation, message); });
    }
    post([this, generation] { emit finished(generation); });
}

} // namespace tarnwick
