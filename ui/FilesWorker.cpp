/*
 * Runs file searches on one background thread that starts on the first submit and keeps only the
 * newest request. submit stores the request in Shared::pending, replacing any one still waiting,
 * and records its generation in latest; the thread's cancellation compares against latest, so a
 * search under way stops once a newer one is submitted. Results and errors come back to the owning
 * FilesWorker through queued calls, posted only while owner is set. Shared is held by both the
 * worker and the thread, so a detached thread that outlives the worker still has its state.
 */
#include "ui/FilesWorker.h"

#include "browse/Formats.h"
#include "platform/FileSystem.h"
#include "store/SnapshotReader.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tarnwick {

namespace {

// How long a closing window lets the thread notice that it is cancelled.
constexpr auto kGraceOnClose = std::chrono::milliseconds(200);

} // namespace

// The mutex guards pending, quit, ended and owner; latest and stopping are atomic so cancellation
// checks can read them without the lock.
struct FilesWorker::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::pair<std::uint64_t, Request>> pending;
    bool quit = false;
    bool ended = false;
    std::atomic<std::uint64_t> latest{0};
    std::atomic<bool> stopping{false};
    FilesWorker* owner = nullptr; // null once the worker is gone

    // Used on the thread only: the open snapshot and the subtree last read from it.
    std::unique_ptr<SnapshotReader> reader;
    std::optional<EntryInfo> readerFile; // the file as it was when opened
    std::int64_t subtreeTop = 0;
    std::shared_ptr<const SearchSubtree> subtree;

    void post(std::function<void(FilesWorker&)> deliver) {
        // Reading owner under the mutex means the destructor, which clears it under the same
        // mutex, cannot run between the check and the posting; the queued call has w as context,
        // so Qt drops it if the worker goes before it runs.
        std::lock_guard lock(mutex);
        if (owner != nullptr) {
            FilesWorker* w = owner;
            QMetaObject::invokeMethod(
                w, [w, deliver = std::move(deliver)] { deliver(*w); }, Qt::QueuedConnection);
        }
    }

    void run() {
        for (;;) {
            std::pair<std::uint64_t, Request> job;
            {
                std::unique_lock lock(mutex);
                // Wakes on quit or a waiting job; quit wins even when a job is still pending.
                wake.wait(lock, [this] { return quit || pending.has_value(); });
                if (quit) {
                    break;
                }
                job = std::move(*pending);
                // Taking the job empties pending, so the next submit fills a fresh slot.
                pending.reset();
            }
            // The search runs outside the lock so submit can replace pending meanwhile.
            process(job.first, job.second);
        }
        std::lock_guard lock(mutex);
        // ended tells the destructor that the thread has left the loop.
        ended = true;
        wake.notify_all();
    }

    // The reader for file, opened again when the file is another or was changed since.
    SnapshotReader& readerFor(const std::string& file) {
        const std::optional<EntryInfo> now = probePath(file);
        // The file is reopened when the path differs, its size or modification time changed, or it
        // cannot be probed; e.g. a snapshot rewritten in place with a new time gets a new reader,
        // and the cached subtree goes with the old one.
        const bool same = reader && reader->path() == file && now && readerFile &&
                          now->size == readerFile->size && now->modified == readerFile->modified;
        if (!same) {
            subtree.reset();
            // The old reader is dropped first, so a failing open leaves none behind.
            reader.reset();
            reader = std::make_unique<SnapshotReader>(file);
            readerFile = now;
        }
        return *reader;
    }

    std::shared_ptr<Result> search(const Request& request, const Cancellation& stop) {
        SnapshotReader& r = readerFor(request.file);
        r.setCancellation(stop);
        // The loaded subtree is reused while only the filters change, and loaded again for a new
        // top folder.
        if (!subtree || subtreeTop != request.topId) {
            subtree.reset();
            const std::optional<StoredEntry> top = r.byId(request.topId);
            const std::optional<std::vector<std::string>> path =
                top ? r.pathOf(request.topId) : std::nullopt;
            if (!top || !path) {
                // An id without a row or a path gives an empty result rather than an error.
                return std::make_shared<Result>();
            }
            subtree = loadSearchSubtree(r, *top, *path, stop);
            // subtreeTop is set only after the load returns; a Cancelled throw leaves subtree
            // empty from the reset above.
            subtreeTop = request.topId;
        }
        // Sizes on disk where the snapshot records them, else the files' own.
        FileSearchQuery query = request.query;
        query.onDisk = query.onDisk && subtree->source.tree().hasDiskSize();
        const FileSearchResult found = searchFiles(r, subtree, query, stop);
        auto result = std::make_shared<Result>();
        result->matched = static_cast<std::int64_t>(found.matched().size());
        result->matchedTotal = found.matchedTotal();
        result->topTotal = found.topTotal();
        result->hasDiskSize = found.hasDiskSize();
        result->onDisk = found.onDisk();
        result->types = fileTypeTotals(found);
        const LoadedTree& tree = found.tree();
        result->rows.reserve(found.rows().size());
        for (const FileSearchResult::Row& listed : found.rows()) {
            Row row;
            const std::uint32_t node = listed.node;
            row.name = fromBytes(tree.name(node));
            row.size = found.size(node);
            row.diskSize = found.diskSize(node);
            row.modified = listed.modified;
            row.id = tree.node(node).id;
            row.kind = tree.node(node).kind;
            const std::uint32_t parent = tree.parent(node);
            // A node without a parent stands as its own folder.
            row.folderId = parent == LoadedTree::kNone ? row.id : tree.node(parent).id;
            std::vector<std::string> below = found.partsBelowTop(node);
            std::string folder;
            // Joins every part below the top but the last, the file's own name; e.g. a, b, f.iso
            // give folder "a/b", and a file directly below the top gets an empty folder.
            for (std::size_t i = 0; i + 1 < below.size(); ++i) {
                folder += (i == 0 ? "" : "/") + below[i];
            }
            row.folder = fromBytes(folder);
            row.parts = found.parts(node);
            result->rows.push_back(std::move(row));
        }
        return result;
    }

    void process(std::uint64_t generation, const Request& request) {
        // True once the worker closes or a newer generation has been submitted.
        const Cancellation stop([this, generation] { return stopping || latest != generation; });
        try {
            std::shared_ptr<const Result> result = search(request, stop);
            post([generation, result](FilesWorker& w) { emit w.ready(generation, result); });
        } catch (const Cancelled&) {
            // A newer request took its place. A subtree cut short was never kept.
        } catch (const std::bad_alloc&) {
            // Running out of memory drops the cached subtree but keeps the reader.
            subtree.reset();
            post([generation](FilesWorker& w) {
                emit w.failed(generation, QStringLiteral("Not enough memory to list the files."));
            });
        } catch (const std::exception& e) {
            // Any other error drops both, so the next request opens the file again.
            subtree.reset();
            reader.reset();
            const QString message = QString::fromUtf8(e.what());
            post([generation, message](FilesWorker& w) { emit w.failed(generation, message); });
        }
    }
};

FilesWorker::FilesWorker(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

FilesWorker::~FilesWorker() {
    std::unique_lock lock(shared_->mutex);
    // quit ends the loop, stopping cancels a search under way, and clearing owner stops posts to a
    // worker being destroyed, all under the mutex.
    shared_->quit = true;
    shared_->stopping = true;
    shared_->owner = nullptr;
    shared_->wake.notify_all();
    if (!thread_.joinable()) {
        return;
    }
    // Waits up to kGraceOnClose for ended; the wait releases the lock, so run can set it.
    if (shared_->wake.wait_for(lock, kGraceOnClose, [this] { return shared_->ended; })) {
        lock.unlock();
        thread_.join();
    } else {
        thread_.detach(); // it holds what it uses; the process's end ends it
    }
}

void FilesWorker::submit(std::uint64_t generation, Request request) {
    {
        std::lock_guard lock(shared_->mutex);
        // latest is set before the request is stored, so a search under way sees its cancellation
        // as soon as a newer one is queued.
        shared_->latest = generation;
        shared_->pending = std::make_pair(generation, std::move(request));
        if (!thread_.joinable()) {
            // Started on first use: a window that never shows the page keeps no thread.
            thread_ = std::thread([shared = shared_] { shared->run(); });
        }
    }
    // Wakes the thread after the lock is released.
    shared_->wake.notify_all();
}

} // namespace tarnwick
