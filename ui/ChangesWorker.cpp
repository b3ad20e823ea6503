#include "ui/ChangesWorker.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace tarnwick {

namespace {

// How long a closing window lets the thread notice that it is cancelled.
constexpr auto kGraceOnClose = std::chrono::milliseconds(200);

} // namespace

struct ChangesWorker::Shared {
    struct Job {
        std::uint64_t generation = 0;
        ChangesSession::Request request;
        bool withHistory = false;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Job> pending;
    bool quit = false;
    bool ended = false;
    std::atomic<std::uint64_t> latest{0};
    std::atomic<bool> stopping{false};
    ChangesWorker* owner = nullptr; // null once the worker is gone
    ChangesSession session;         // used on the thread only

    // Runs deliver on the owner's thread, if the owner is still there then.
    void post(std::function<void(ChangesWorker&)> deliver) {
        std::lock_guard lock(mutex);
        if (owner != nullptr) {
            ChangesWorker* w = owner;
            QMetaObject::invokeMethod(
                w, [w, deliver = std::move(deliver)] { deliver(*w); }, Qt::QueuedConnection);
        }
    }

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quit || pending.has_value(); });
                if (quit) {
                    break;
                }
                job = std::move(*pending);
                pending.reset();
            }
            process(job);
        }
        std::lock_guard lock(mutex);
        ended = true;
        wake.notify_all();
    }

    void process(const Job& job) {
        const std::uint64_t generation = job.generation;
        const Cancellation stop([this, generation] { return stopping || latest != generation; });
        // Results are handed to the owner's thread; one for an older request is dropped there.
        try {
            auto view =
                std::make_shared<const ChangesSession::View>(session.view(job.request, stop));
            post([generation, view](ChangesWorker& w) { emit w.viewReady(generation, view); });
            if (job.withHistory) {
                auto history = std::make_shared<SizeHistory>();
                history->points = session.history(job.request, *view, history->files, stop);
                post([generation, history](ChangesWorker& w) {
                    emit w.historyReady(generation, std::shared_ptr<const SizeHistory>(history));
                });
            }
        } catch (const Cancelled&) {
            // A newer request took its place.
        } catch (const std::bad_alloc&) {
            post([generation](ChangesWorker& w) {
                emit w.failed(generation, QStringLiteral("Not enough memory to compare."));
            });
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            post([generation, message](ChangesWorker& w) { emit w.failed(generation, message); });
        }
        post([generation](ChangesWorker& w) { emit w.finished(generation); });
    }
};

ChangesWorker::ChangesWorker(QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

ChangesWorker::~ChangesWorker() {
    std::unique_lock lock(shared_->mutex);
    shared_->quit = true;
    shared_->stopping = true;
    shared_->owner = nullptr;
    shared_->wake.notify_all();
    if (!thread_.joinable()) {
        return;
    }
    if (shared_->wake.wait_for(lock, kGraceOnClose, [this] { return shared_->ended; })) {
        lock.unlock();
        thread_.join();
    } else {
        thread_.detach(); // it holds what it uses; the process's end ends it
    }
}

void ChangesWorker::submit(std::uint64_t generation, ChangesSession::Request request,
                           bool withHistory) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->latest = generation;
        shared_->pending = Shared::Job{generation, std::move(request), withHistory};
        if (!thread_.joinable()) {
            // Started on first use: a window that never shows the tab keeps no thread.
            thread_ = std::thread([shared = shared_] { shared->run(); });
        }
    }
    shared_->wake.notify_all();
}

} // namespace tarnwick
