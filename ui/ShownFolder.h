#pragma once

#include <QObject>

#include <cstdint>
#include <string>

namespace tarnwick {

// The folder the window shows: which snapshot file and which entry id of it. The pages that
// present it (treemap, changes) follow this one object instead of being told one by one.
class ShownFolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The window shows entry id of file now; changed() is raised even when both are the
    // same, since a folder shown again is read again.
    void show(const std::string& file, std::int64_t id);
    // Nothing is shown (no snapshot open, or the views were emptied).
    void clear();

    const std::string& file() const { return file_; }
    std::int64_t id() const { return id_; }
    bool empty() const { return file_.empty(); }

signals:
    // file empty and id 0: nothing is shown.
    void changed(const std::string& file, std::int64_t id);

private:
    std::string file_;
    std::int64_t id_ = 0;
};

} // namespace tarnwick
