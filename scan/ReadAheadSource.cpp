#include "scan/ReadAheadSource.h"

#include "platform/Limits.h"
#include "scan/SequentialSource.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace tarnwick {

ReadAheadSource::ReadAheadSource(std::string rootPath, unsigned workers, std::size_t maxEntries,
                                 std::function<void()> onWait, std::chrono::milliseconds waitSlice,
                                 const ReadScope* scope, unsigned ioHelpers)
    : maxEntries_(maxEntries), onWait_(std::move(onWait)), waitSlice_(waitSlice), scope_(scope) {
    watchIo_.store(ioHelpers > 0, std::memory_order_relaxed);
    root_ = std::make_unique<Node>();
    root_->name = std::move(rootPath);
    unreadHead_ = root_.get();
    // Workers keep folders open: the table grows now, not while they wait on each other.
    reserveDescriptorTable();
    for (unsigned i = 0; i < std::max(1u, workers); ++i) {
        threads_.emplace_back([this] { work(); });
    }
    for (unsigned i = 0; i < ioHelpers; ++i) {
        threads_.emplace_back([this] { helpOnceReadsWait(); });
    }
}

void ReadAheadSource::helpOnceReadsWait() {
    {
        std::unique_lock lock(mutex_);
        ioBoundSeen_.wait(lock, [&] { return stop_ || ioBound_; });
        if (stop_) {
            return;
        }
    }
    work();
}

ReadAheadSource::~ReadAheadSource() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    workAvailable_.notify_all();
    ioBoundSeen_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    // Taken apart from the leaves up without recursion: a tree left half-read can be deeper
    // than the stack could unwind.
    std::vector<std::unique_ptr<Node>> pending;
    if (root_) {
        pending.push_back(std::move(root_));
    }
    while (!pending.empty()) {
        std::unique_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children) {
            pending.push_back(std::move(child));
        }
    }
}

ReadAheadSource::Node* ReadAheadSource::firstUnclaimed() const {
    // Only folders being read are skipped: at most one per worker.
    Node* node = unreadHead_;
    while (node != nullptr && node->claimed) {
        node = node->next;
    }
    return node;
}

void ReadAheadSource::replaceByChildren(Node& node) {
    Node* before = node.prev;
    Node* after = node.next;
    for (const auto& child : node.children) {
        child->prev = before;
        (before != nullptr ? before->next : unreadHead_) = child.get();
        before = child.get();
    }
    (before != nullptr ? before->next : unreadHead_) = after;
    if (after != nullptr) {
        after->prev = before;
    }
    node.prev = nullptr;
    node.next = nullptr;
}

void ReadAheadSource::work() {
    FolderReader reader;
    FolderListing scratch;
    // Blocks this thread has read from the disk so far.
    long diskReads = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Past the bound only the folder the taker waits for (or one before it) is read.
        Node* node = nullptr;
        workAvailable_.wait(lock, [&] {
            if (stop_) {
                return true;
            }
            if (waitingEntries_ >= maxEntries_) {
                paused_ = true;
            }
            node = !paused_ || awaited_ != nullptr ? firstUnclaimed() : nullptr;
            return node != nullptr;
        });
        if (stop_) {
            return;
        }
        node->claimed = true;
        lock.unlock();
        try {
            read(*node, reader, scratch);
        } catch (...) {
            lock.lock();
            if (!error_) {
                error_ = std::current_exception();
            }
            node->children.clear();
            replaceByChildren(*node);
            node->ready = true;
            nodeReady_.notify_all();
            continue;
        }
        bool waitedForDisk = false;
        if (watchIo_.load(std::memory_order_relaxed)) {
            rusage usage{};
            if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
                waitedForDisk = usage.ru_inblock > diskReads;
                diskReads = usage.ru_inblock;
            }
        }
        lock.lock();
        if (waitedForDisk && !ioBound_) {
            ioBound_ = true;
            watchIo_.store(false, std::memory_order_relaxed);
            ioBoundSeen_.notify_all();
        }
        node->ready = true;
        waitingEntries_ += node->record.weight();
        replaceByChildren(*node);
        if (!node->children.empty()) {
            workAvailable_.notify_all();
        }
        if (awaited_ == node) {
            nodeReady_.notify_all();
        }
    }
}

void ReadAheadSource::read(Node& node, FolderReader& reader, FolderListing& scratch) {
    NameList subfolders;
    std::uint64_t device = 0;
    const int parentFd = node.parentFd ? node.parentFd->get() : AT_FDCWD;
    std::string relative;
    if (scope_ != nullptr && scope_->needsPaths()) {
        // Ancestors stay alive until their whole subtree is taken, so the chain is there.
        std::vector<const Node*> chain;
        for (const Node* n = &node; n->parent != nullptr; n = n->parent) {
            chain.push_back(n);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!relative.empty()) {
                relative.push_back('/');
            }
            relative += (*it)->name;
        }
    }
    UniqueFd fd = readFolder(reader, scratch, parentFd, node.name.c_str(), node.parentDevice,
                             node.record, subfolders, device, scope_, relative);
    // Its children open themselves relative to this folder; the last one to go closes it.
    node.parentFd.reset();
    if (!fd) {
        return;
    }
    auto shared = std::make_shared<UniqueFd>(std::move(fd));
    node.children.reserve(subfolders.size());
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
        auto child = std::make_unique<Node>();
        child->name = subfolders[i];
        child->parentFd = shared;
        child->parentDevice = device;
        child->parent = &node;
        node.children.push_back(std::move(child));
    }
}

bool ReadAheadSource::next(FolderRecord& record) {
    Node* target = nullptr;
    if (!rootGiven_) {
        rootGiven_ = true;
        target = root_.get();
    } else {
        while (target == nullptr) {
            if (path_.empty()) {
                return false;
            }
            auto& [node, nextChild] = path_.back();
            if (nextChild < node->children.size()) {
                target = node->children[nextChild++].get();
            } else {
                // Its whole subtree is taken: what it held can go.
                node->children.clear();
                path_.pop_back();
            }
        }
    }
    std::unique_lock lock(mutex_);
    if (!target->ready) {
        awaited_ = target;
        workAvailable_.notify_all();
        while (!target->ready) {
            if (scope_ != nullptr && scope_->stopRequested()) {
                // Not waited for: the worker on it gives up soon, and nothing more is taken.
                awaited_ = nullptr;
                record.clear();
                record.path = target->name;
                record.state = FolderRecord::State::Stopped;
                return true;
            }
            if (!nodeReady_.wait_for(lock, waitSlice_, [&] { return target->ready; }) && onWait_) {
                lock.unlock();
                onWait_();
                lock.lock();
            }
        }
        awaited_ = nullptr;
    }
    if (error_) {
        std::rethrow_exception(error_);
    }
    waitingEntries_ -= target->record.weight();
    // Workers that filled the bound rest until half of it is taken: waking them for every
    // folder taken would cost two thread switches a folder.
    const bool resume = paused_ && waitingEntries_ <= maxEntries_ / 2;
    if (resume) {
        paused_ = false;
    }
    record = std::move(target->record);
    lock.unlock();
    if (resume) {
        workAvailable_.notify_all();
    }
    path_.emplace_back(target, 0);
    return true;
}

} // namespace tarnwick
