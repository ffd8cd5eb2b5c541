// A read-only loop device over a scratch file, for tests of inputs on a
// block device.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace testutil {

// A loop device over `file`, read-only (the file is attached through a
// descriptor opened for reading), detached when the object goes, and by the
// kernel when its last descriptor closes should the test process end first.
// Not attached where the machine has no loop device free to this process.
class ReadOnlyLoop {
public:
    explicit ReadOnlyLoop(const std::string& file)
    {
        const int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int backing = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // Another process may take the free device first: ask again.
        for (int attempt = 0; ctl >= 0 && backing >= 0 && fd_ < 0 && attempt < 16; attempt++) {
            const int n = ioctl(ctl, LOOP_CTL_GET_FREE);
            if (n < 0)
                break;
            const std::string dev = "/dev/loop" + std::to_string(n);
            const int fd = open(dev.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            if (ioctl(fd, LOOP_SET_FD, backing) != 0) {
                const int err = errno;
                close(fd);
                if (err == EBUSY)
                    continue;
                break;
            }
            fd_ = fd;
            path_ = dev;
            loop_info64 info{};
            info.lo_flags = LO_FLAGS_AUTOCLEAR;
            (void)ioctl(fd_, LOOP_SET_STATUS64, &info);
        }
        if (backing >= 0)
            close(backing);
        if (ctl >= 0)
            close(ctl);
    }
    ~ReadOnlyLoop()
    {
        if (fd_ >= 0) {
            ioctl(fd_, LOOP_CLR_FD, 0);
            close(fd_);
        }
    }
    ReadOnlyLoop(const ReadOnlyLoop&) = delete;
    ReadOnlyLoop& operator=(const ReadOnlyLoop&) = delete;

    bool attached() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The device's size in bytes and whether it refuses writes.
    uint64_t size() const
    {
        uint64_t bytes = 0;
        return ioctl(fd_, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
    }
    bool read_only() const
    {
        int ro = 0;
        return ioctl(fd_, BLKROGET, &ro) == 0 && ro == 1;
    }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace testutil
