#include "scan/ParallelReader.h"

#include "platform/FileSystem.h"
#include "scan/TreeReader.h"

#include <fcntl.h>

namespace tarnwick {

ParallelReader::ParallelReader(std::string rootPath, unsigned workers, std::size_t maxEntries,
                               std::function<void()> onWait, std::chrono::milliseconds waitSlice,
                               const ReadScope* scope)
    : maxEntries_(maxEntries), onWait_(std::move(onWait)), waitSlice_(waitSlice), scope_(scope) {
    root_ = std::make_unique<Node>();
    root_->path = rootPath;
    // path is copied before rootPath is moved into name; the other order would leave path holding
    // a moved-from string.
    root_->name = std::move(rootPath);
    todo_.push(root_.get());
    // At least one worker runs even for 0: with none, the root is never read and next waits
    // forever.
    for (unsigned i = 0; i < std::max(1u, workers); ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

ParallelReader::~ParallelReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    workAvailable_.notify_all();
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

void ParallelReader::work() {
    FolderReader reader;
    FolderListing scratch;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Past the bound only the folder the taker waits for (or one before it) is read.
        workAvailable_.wait(lock, [&] {
            return stop_ ||
                   (!todo_.empty() && (waitingEntries_ < maxEntries_ || awaited_ != nullptr));
        });
        if (stop_) {
            return;
        }
        Node* node = todo_.top();
        todo_.pop();
        lock.unlock();
        try {
            read(*node, reader, scratch);
        } catch (...) {
            lock.lock();
            if (!error_) {
                error_ = std::current_exception();
            }
            node->ready = true;
            nodeReady_.notify_all();
            continue;
        }
        lock.lock();
        node->ready = true;
        waitingEntries_ += node->record.weight();
        for (const auto& child : node->children) {
            todo_.push(child.get());
        }
        if (!node->children.empty()) {
            workAvailable_.notify_all();
        }
        if (awaited_ == node) {
            nodeReady_.notify_all();
        }
    }
}

void ParallelReader::read(Node& node, FolderReader& reader, FolderListing& scratch) {
    NameList subfolders;
    std::uint64_t device = 0;
    const int parentFd = node.parentFd ? node.parentFd->get() : AT_FDCWD;
    UniqueFd fd = readFolder(reader, scratch, node.path, parentFd, node.name.c_str(),
                             node.parentDevice, node.record, subfolders, device, scope_);
    // Its children open themselves relative to this folder; the last one to go closes it.
    node.parentFd.reset();
    if (!fd) {
        return;
    }
    auto shared = std::make_shared<UniqueFd>(std::move(fd));
    node.children.reserve(subfolders.size());
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
        auto child = std::make_unique<Node>();
        // A child's key is its parent's plus its index: the root's third subfolder gets {2}, and
        // that one's first subfolder gets {2, 0}.
        child->key = node.key;
        child->key.push_back(static_cast<std::uint32_t>(i));
        child->name = subfolders[i];
        child->path = childPath(node.record.path, child->name);
        child->parentFd = shared;
        child->parentDevice = device;
        node.children.push_back(std::move(child));
    }
}

bool ParallelReader::next(FolderRecord& record) {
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
            // nextChild is a reference into path_.back(), so the increment moves that folder on to
            // its next child.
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
        // awaited_ lets a worker read past the bound; the notify wakes workers paused by it.
        awaited_ = target;
        workAvailable_.notify_all();
        while (!target->ready) {
            if (scope_ != nullptr && scope_->stopRequested()) {
                // Not waited for: the worker on it gives up soon, and nothing more is taken.
                awaited_ = nullptr;
                record.clear();
                record.path = target->path;
                record.state = FolderRecord::State::Stopped;
                return true;
            }
            // On a timeout onWait runs with mutex_ released, so a slow callback does not hold the
            // workers up.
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
    // Taken before subtracting, so workers are woken only on crossing below the bound: with 1000
    // as bound, 1003 waiting and a weight of 5, 998 remain and workers wake.
    const bool wasFull = waitingEntries_ >= maxEntries_;
    waitingEntries_ -= target->record.weight();
    record = std::move(target->record);
    lock.unlock();
    if (wasFull && waitingEntries_ < maxEntries_) {
        workAvailable_.notify_all();
    }
    // Pushed so that the next calls hand out this folder's subfolders before its later siblings.
    path_.emplace_back(target, 0);
    return true;
}

} // namespace tarnwick
