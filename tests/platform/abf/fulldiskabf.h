#ifndef VX4_TESTS_PLATFORM_ABF_FULLDISKABF_H
#define VX4_TESTS_PLATFORM_ABF_FULLDISKABF_H

#include "platform/abf/abf.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

// An ABF file on a disk that fills up `dataRoom` bytes after the start of
// the data section: writes reach up to there and fail beyond it with ENOSPC,
// as on a full file system. The header sections before the data fit.
class FullDiskAbf : public ABF {
public:
    explicit FullDiskAbf(std::uint64_t dataRoom) : dataRoom_(dataRoom) {}
    ~FullDiskAbf() override { Close(); }

protected:
    long writeSome(int fd, const void *bytes, std::size_t size, std::uint64_t offset) override {
        const std::uint64_t room = std::uint64_t(fileInfo.DataSection.uBlockIndex) * abfBlockSize + dataRoom_;
        if (offset >= room) {
            errno = ENOSPC;
            return -1;
        }
        return ABF::writeSome(fd, bytes, std::min<std::uint64_t>(size, room - offset), offset);
    }

private:
    std::uint64_t dataRoom_;
};

#endif
