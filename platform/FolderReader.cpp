/*
 * Lists a folder by reading raw getdents64 records into a reused buffer and packing the names into
 * a FolderListing, split into subfolders and everything else. The kind comes from each record's
 * d_type. Only when the file system leaves it unknown does an fstatat on the same descriptor
 * decide, without following links. The other functions open folders and probe entries through
 * descriptors, turning struct stat into EntryInfo. They also classify probe errors and kernel
 * pseudo file systems.
 */
#include "platform/FolderReader.h"

#include "platform/Error.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace tarnwick {

namespace {

// One getdents64 call fills up to this many bytes, which returns many records per system call.
constexpr size_t kReadBufferSize = 256 * 1024;

EntryInfo infoOf(const struct stat& st) {
    // st_blocks counts 512-byte units whatever the file system's block size.
    return EntryInfo{st.st_size,
                     st.st_mtime,
                     S_ISDIR(st.st_mode),
                     st.st_dev,
                     static_cast<std::int64_t>(st.st_blocks) * 512,
                     static_cast<std::uint64_t>(st.st_nlink),
                     static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

void FolderListing::clear() {
    names_.clear();
    folders_.clear();
    files_.clear();
}

void FolderListing::add(std::string_view name, bool isFolder) {
    // Offsets are 32-bit, so the name and its NUL must end within that range. Subtracting from the
    // maximum keeps the check itself from wrapping.
    if (names_.size() > std::numeric_limits<std::uint32_t>::max() - name.size() - 1) {
        throw Error("A folder listing is too large to hold");
    }
    auto offset = static_cast<std::uint32_t>(names_.size());
    names_.append(name);
    // The NUL lets folder() and file() hand out C strings straight from the buffer.
    names_.push_back('\0');
    (isFolder ? folders_ : files_).push_back(offset);
}

// The buffer is allocated once per reader and reused for every folder it reads.
FolderReader::FolderReader() : buffer_(kReadBufferSize) {}

FolderListing FolderReader::read(int fd, const std::string& path) {
    FolderListing listing;
    read(fd, path, listing);
    return listing;
}

void FolderReader::read(int fd, const std::string& path, FolderListing& into) {
    into.clear();
    for (;;) {
        // The stop flag is checked once per buffer fill. A stopped read returns a partial listing
        // without throwing.
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            return;
        }
        // Each call continues from the descriptor's offset; 0 means the end of the folder.
        long n = ::syscall(SYS_getdents64, fd, buffer_.data(), buffer_.size());
        if (n == 0) {
            return;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int err = errno;
            // The listing is cleared before the throw, so into holds no half listing after a
            // failure.
            into.clear();
            throwSystemError("Cannot list", path, err);
        }
        for (long pos = 0; pos < n;) {
            // glibc's dirent64 has the kernel's record layout.
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.data() + pos);
            // d_reclen is the record's padded length, so pos steps to the next record.
            pos += d->d_reclen;
            const char* name = d->d_name;
            // Skips exactly "." and ".."; names such as "..x" or ".hidden" are kept.
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            bool isFolder = d->d_type == DT_DIR;
            // On DT_UNKNOWN an fstatat decides the kind. A failed stat counts the entry as not a
            // folder, and so does a link, even one to a folder.
            if (d->d_type == DT_UNKNOWN) {
                struct stat st {};
                isFolder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
                           S_ISDIR(st.st_mode);
            }
            into.add(name, isFolder);
        }
    }
}

UniqueFd openFolder(const std::string& path, int& err) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // errno is read only on failure, and err is 0 on success, so callers can test err alone.
    err = fd ? 0 : errno;
    return fd;
}

UniqueFd openSubfolder(int parentFd, const char* name, int& err) {
    // O_NOFOLLOW makes opening a link named name fail, so a link does not lead into another
    // folder.
    UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    err = fd ? 0 : errno;
    return fd;
}

std::optional<EntryInfo> probeAt(int dirFd, const char* name, int* err) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
        if (err != nullptr) {
            *err = errno;
        }
        return std::nullopt;
    }
    return infoOf(st);
}

std::optional<EntryInfo> probeOpen(int fd, int* err) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (err != nullptr) {
            *err = errno;
        }
        return std::nullopt;
    }
    return infoOf(st);
}

bool entryVanished(int err) {
    // ENOTDIR: a folder on the way was replaced by a file.
    return err == ENOENT || err == ENOTDIR;
}

bool isPseudoFileSystem(int fd) {
    struct statfs fs {};
    // When fstatfs fails, the folder is reported as not pseudo.
    if (::fstatfs(fd, &fs) != 0) {
        return false;
    }
    // f_type's type varies between platforms, so it is cast to unsigned long to compare with the
    // constants.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case SELINUX_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case 0x62656570UL: // configfs
    case 0x65735543UL: // fusectl
    case 0x19800202UL: // mqueue
        return true;
    default:
        return false;
    }
}

} // namespace tarnwick
