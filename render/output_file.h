#pragma once

#include <string>

namespace velostra::render {

// Where a render's result goes. A regular file, or one that does not exist yet, is written to a
// temporary file in its folder - the folder of a symlink's target, so the link stays a link - and
// on commit flushed to the disk and renamed over it with the owner, group and permission bits an
// existing file had (as far as this process may give them); a hard link is thus replaced, not
// written through;
// until then the old file is untouched, and a render that fails removes the temporary. A device
// or a FIFO (/dev/null, a pipe to a player) is written straight through. Throws std::runtime_error
// with a message for the user.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The descriptor to write to; it stays this object's.
    int descriptor() const { return fd_; }
    // The file being written, which can be read back before commit; empty when written through.
    const std::string& pendingPath() const { return pendingPath_; }

    void commit();

private:
    std::string target_, pendingPath_;
    int fd_ = -1;
};

}  // namespace velostra::render
