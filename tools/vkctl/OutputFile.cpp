/*
 * Produces a file in two steps: the content goes to a temporary name in the target's directory,
 * through Write or by a caller using TempPath, and Commit renames it to the final name. The
 * destructor deletes the temporary file while committed_ is false. ReadFile stands apart and loads
 * a file into memory.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace vkctl {

OutputFile::OutputFile(std::string path) : path_(std::move(path))
{
    const size_t slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // A dot at the start of the name begins no extension. With process 123, "out/run.dt" gives
    // "out/.run.dt.part123.dt".
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
    temp_ = dir + "." + base + ".part" + std::to_string(getpid()) + ext;
}

OutputFile::~OutputFile()
{
    if (!committed_)
        unlink(temp_.c_str());
}

bool OutputFile::Write(const std::vector<std::uint8_t>& bytes, std::string& error)
{
    const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + path_ + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried; a short write just advances done.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and could loop forever, so it is reported as EIO.
        if (n <= 0) {
            error = "cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : EIO);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Flushed before the caller renames, so that the final name does not come to stand for data
    // not yet on disk.
    if (fsync(fd) != 0 || close(fd) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string& error)
{
    // Both names are in one directory, so the rename replaces an existing file in one step.
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        error = "cannot create " + path_ + ": " + std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    std::uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace vkctl
