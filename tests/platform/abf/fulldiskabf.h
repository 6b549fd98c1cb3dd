#ifndef VX4_TESTS_PLATFORM_ABF_FULLDISKABF_H
#define VX4_TESTS_PLATFORM_ABF_FULLDISKABF_H

#include "platform/abf/abf.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class FullDiskAbf;

// A file system with `room` bytes for what the ABF files made on it hold
// from the start of their data sections on; the header sections in front of
// the data always fit. Its files share the room as the files of one disk
// do: bytes one file takes are gone for the others, a file cut shorter gives
// its tail back, and a file that was closed keeps its bytes. A file takes
// every byte up to its end (holes included); extending a file without
// writing (the padding to whole blocks at the close) takes nothing.
class FullDisk {
public:
    explicit FullDisk(std::uint64_t room) : room_(room) {}
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // Bytes the files hold now.
    std::uint64_t used() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return usedLocked();
    }

private:
    friend class FullDiskAbf;

    std::uint64_t usedLocked() const;

    const std::uint64_t room_;
    mutable std::mutex mutex_;
    std::vector<const FullDiskAbf *> open_; // files whose objects exist
    std::uint64_t released_ = 0;            // bytes of files whose objects are gone
};

// An ABF file on a FullDisk: writes reach as far as the disk has room and
// fail beyond it with ENOSPC, as on a full file system.
class FullDiskAbf : public ABF {
public:
    // A file on a disk of its own, with `dataRoom` bytes from its data on.
    explicit FullDiskAbf(std::uint64_t dataRoom) : FullDiskAbf(std::make_shared<FullDisk>(dataRoom)) {}
    explicit FullDiskAbf(std::shared_ptr<FullDisk> disk) : disk_(std::move(disk)) {
        std::lock_guard<std::mutex> lock(disk_->mutex_);
        disk_->open_.push_back(this);
    }
    ~FullDiskAbf() override {
        Close();
        std::lock_guard<std::mutex> lock(disk_->mutex_);
        disk_->released_ += taken();
        disk_->open_.erase(std::find(disk_->open_.begin(), disk_->open_.end(), this));
    }

    // Bytes the file holds from the start of its data on.
    std::uint64_t taken() const { return end_ > dataStart() ? end_ - dataStart() : 0; }

protected:
    long writeSome(int fd, const void *bytes, std::size_t size, std::uint64_t offset) override {
        std::lock_guard<std::mutex> lock(disk_->mutex_);
        const std::uint64_t used = disk_->usedLocked();
        const std::uint64_t free = disk_->room_ > used ? disk_->room_ - used : 0;
        // What the file holds already (and the header blocks) costs nothing.
        const std::uint64_t paidUpTo = std::max(end_, dataStart()) + free;
        if (offset >= paidUpTo) {
            errno = ENOSPC;
            return -1;
        }
        const long written = ABF::writeSome(fd, bytes, std::min<std::uint64_t>(size, paidUpTo - offset), offset);
        if (written > 0) {
            end_ = std::max(end_, offset + static_cast<std::uint64_t>(written));
        }
        return written;
    }

    int resizeFile(int fd, std::uint64_t size) override {
        std::lock_guard<std::mutex> lock(disk_->mutex_);
        const int result = ABF::resizeFile(fd, size);
        if (result == 0) {
            end_ = std::min(end_, size);
        }
        return result;
    }

private:
    std::uint64_t dataStart() const { return std::uint64_t(fileInfo.DataSection.uBlockIndex) * abfBlockSize; }

    std::shared_ptr<FullDisk> disk_;
    std::uint64_t end_ = 0; // the end of the bytes written
};

inline std::uint64_t FullDisk::usedLocked() const {
    std::uint64_t used = released_;
    for (const FullDiskAbf *file : open_) {
        used += file->taken();
    }
    return used;
}

#endif
