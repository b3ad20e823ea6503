#pragma once

#include "platform/FolderReader.h"
#include "platform/UniqueFd.h"
#include "scan/FolderRecord.h"
#include "scan/ScanControl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

// Reads a tree's folders on worker threads, ahead of the one who takes them, and hands them
// out in walking order, exactly as a SequentialSource would. Workers always read the earliest
// folder not yet read, so they stay close behind the taker; at most maxEntries entries
// wait at a time, except the folder the taker is waiting for, which is always read. While
// the taker waits, onWait runs every waitSlice so that a window can stay alive. With a scope
// (not owned), a stop seen while the taker waits hands out a Stopped record at once.
// ioHelpers more workers join only once a read had to wait for the disk: with a cold cache
// more reads in flight pay, with a warm one more threads than cores only take turns.
class ReadAheadSource : public FolderSource {
public:
    ReadAheadSource(std::string rootPath, unsigned workers, std::size_t maxEntries,
                    std::function<void()> onWait,
                    std::chrono::milliseconds waitSlice = std::chrono::milliseconds(25),
                    const ReadScope* scope = nullptr, unsigned ioHelpers = 0);
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    // Rethrows what a worker threw.
    bool next(FolderRecord& record) override;

private:
    // A folder found in its parent's listing. Nodes hold names, not paths, and no per-level
    // key: what a node holds does not grow with its depth.
    struct Node {
        std::string name;                   // the root's path for the root
        std::shared_ptr<UniqueFd> parentFd; // none for the root
        std::optional<std::uint64_t> parentDevice;
        const Node* parent = nullptr; // none for the root
        bool claimed = false;         // a worker reads it
        bool ready = false;
        FolderRecord record;
        std::vector<std::unique_ptr<Node>> children;
        // The list of folders not yet read, in walking order.
        Node* prev = nullptr;
        Node* next = nullptr;
    };

    void work();
    void helpOnceReadsWait();
    void read(Node& node, FolderReader& reader, FolderListing& scratch);
    Node* firstUnclaimed() const;
    void replaceByChildren(Node& node);

    const std::size_t maxEntries_;
    std::function<void()> onWait_;
    const std::chrono::milliseconds waitSlice_;
    const ReadScope* scope_;

    // Taken by the consumer only.
    std::unique_ptr<Node> root_;
    bool rootGiven_ = false;
    std::vector<std::pair<Node*, std::size_t>> path_;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable nodeReady_;
    // Folders not read yet (or being read), in walking order: a read folder is replaced in it by
    // its subfolders, which keeps the order exact whichever worker finishes first.
    Node* unreadHead_ = nullptr;
    std::size_t waitingEntries_ = 0;
    // The bound was reached: reading resumes once the taker has taken half of it.
    bool paused_ = false;
    Node* awaited_ = nullptr;
    bool stop_ = false;
    // A read had to wait for the disk: the helpers join.
    bool ioBound_ = false;
    std::atomic<bool> watchIo_{false};
    std::condition_variable ioBoundSeen_;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

} // namespace tarnwick
