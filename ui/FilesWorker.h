#pragma once

#include "browse/FilesModel.h"
#include "compare/FileSearch.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

// Runs the Files page's searches on a thread of its own, with a read-only connection of its
// own (never the window's). The subtree read for one folder is kept, so that filtering it
// again as the user types costs no reading. Only the newest request counts: submitting one
// drops a request still waiting and asks a running one to stop. Results come back as
// signals on the owner's thread, tagged with their request's generation. Closing never waits
// for the thread.
class FilesWorker : public QObject {
    Q_OBJECT
public:
    struct Request {
        std::string file;       // the snapshot
        std::int64_t topId = 0; // the folder searched below
        FileSearchQuery query;
    };
    using Row = FoundFile;
    using Result = FoundFiles;

    explicit FilesWorker(QObject* parent = nullptr);
    ~FilesWorker() override;

    void submit(std::uint64_t generation, Request request);

signals:
    void ready(quint64 generation, std::shared_ptr<const FoundFiles> result);
    void failed(quint64 generation, const QString& message);

private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace tarnwick
