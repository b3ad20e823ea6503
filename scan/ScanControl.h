#pragma once

#include "platform/FolderReader.h"
#include "scan/ScanRules.h"
#include "scan/StopToken.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// What shapes one scan beyond the folder itself, and how it is stopped. A default
// ScanControl is the plain scan: nothing left out, never stopped.
struct ScanControl {
    ScanRules rules;
    // Not owned; may be asked from any thread while the scan runs.
    const StopToken* stop = nullptr;
    // The options that shaped the content, as the user gave them (empty for a plain scan);
    // recorded in the snapshot's information.
    std::string optionsText;
};

// The control as the readers of one tree use it, bound to the tree's root path.
class ReadScope {
public:
    // With oneFileSystem, the root's file system is looked up here (links followed, as the
    // root is opened); when that fails, no folder counts as being on another one.
    ReadScope(const ScanControl& control, std::string root);

    bool stopRequested() const {
        return control_.stop != nullptr && control_.stop->stopRequested();
    }
    const std::atomic<bool>* stopFlag() const {
        return control_.stop != nullptr ? control_.stop->flag() : nullptr;
    }
    // Drops the excluded entries of the folder at relativeFolder (its path below the root, empty
    // for the root; only looked at when needsPaths()) from its listing. False when a stop cut
    // it short.
    bool filter(std::string_view relativeFolder, FolderListing& listing) const;
    // True when some pattern matches paths, so that readers must say where a folder lies.
    bool needsPaths() const { return control_.rules.needsPaths(); }
    // True when one file system is asked for and the open folder fd lies on another.
    bool outsideFileSystem(int fd) const;

private:
    const ScanControl& control_;
    std::string root_;
    std::optional<std::uint64_t> rootDevice_;
};

} // namespace tarnwick
