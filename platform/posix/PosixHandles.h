// Owners for the POSIX handle kinds the platform layer opens.
#pragma once
#include <dirent.h>
#include <netdb.h>
#include <unistd.h>

#include "services/UniqueHandle.h"

namespace keelhold {

namespace detail {
inline void closeFd(int fd) {
    ::close(fd);
}
inline void closeDirStream(DIR* dir) {
    ::closedir(dir);
}
inline void freeAddressList(addrinfo* list) {
    ::freeaddrinfo(list);
}
} // namespace detail

using UniqueFd = UniqueHandle<int, &detail::closeFd, -1>;
using UniqueDir = UniqueHandle<DIR*, &detail::closeDirStream, nullptr>;
// The list getaddrinfo gives.
using UniqueAddressList = UniqueHandle<addrinfo*, &detail::freeAddressList, nullptr>;

} // namespace keelhold
