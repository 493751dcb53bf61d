#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "interrupt.h"

namespace velostra::render {
namespace {

namespace fs = std::filesystem;

std::runtime_error failure(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// The file a path finally names: symlinks followed, a dangling one to the file it would create.
fs::path finalTarget(const std::string& path) {
    fs::path target = path;
    for (int hops = 0; fs::is_symlink(target); ++hops) {
        if (hops == 40) throw std::runtime_error("too many symbolic links in '" + path + "'");
        const fs::path next = fs::read_symlink(target);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// A new file beside `target`, created with mode 0666 so that the umask applies as to any new file.
int createPending(const fs::path& target, std::string& pendingPath) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::minstd_rand random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target.string() + ".partial-";
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        holdTemporary(name);  // before it exists, so that an interrupt cannot leave it behind
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            pendingPath = name;
            return fd;
        }
        releaseTemporary(name);
        if (errno != EEXIST) break;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder)) throw std::runtime_error("the folder '" + folder.string() + "' does not exist");
    throw failure("cannot create a file in '" + folder.string() + "'");
}

// The new file takes the old one's owner and group where this process may give them: both as
// root, the group when the user belongs to it; otherwise it is the user's, as any new file is.
bool keepOwner(int fd, const struct stat& old) {
    return ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) {
    const fs::path target = finalTarget(path);
    target_ = target.string();
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        throw std::runtime_error("'" + path + "' is a folder; name the file to write");
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // Without a reader a FIFO fails at once instead of waiting.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw failure("cannot write to '" + path + "'");
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        return;
    }
    fd_ = createPending(target, pendingPath_);
    if (exists) {
        keepOwner(fd_, existing);
        ::fchmod(fd_, existing.st_mode & 07777);  // after the owner, whose change may clear set-id bits
    }
}

OutputFile::~OutputFile() {
    if (!pendingPath_.empty()) {
        ::unlink(pendingPath_.c_str());
        releaseTemporary(pendingPath_);
    }
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::commit() {
    const bool replacing = !pendingPath_.empty();
    if (replacing && ::fsync(fd_) != 0) throw failure("cannot write '" + target_ + "' to the disk");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw failure("cannot finish '" + target_ + "'");
    if (!replacing) return;
    if (std::rename(pendingPath_.c_str(), target_.c_str()) != 0) throw failure("cannot write '" + target_ + "'");
    releaseTemporary(pendingPath_);
    pendingPath_.clear();
    // The rename itself reaches the disk with the folder.
    const fs::path folder = fs::path(target_).has_parent_path() ? fs::path(target_).parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace velostra::render
