// The plain forms of the tail read and the append, for file systems that offer nothing better.
#include "services/DurableFile.h"

namespace keelhold {

FileResult DurableFileSystem::readTail(const std::string& path, size_t maxBytes, std::string& bytes,
                                       uint64_t& size) {
    std::string all;
    FileResult result = readAll(path, all);
    if (!result)
        return result;
    size = all.size();
    bytes = all.size() > maxBytes ? all.substr(all.size() - maxBytes) : std::move(all);
    return {};
}

FileResult DurableFileSystem::appendAt(const std::string& path, uint64_t keep,
                                       std::string_view bytes) {
    std::string all;
    FileResult result = readAll(path, all);
    if (!result && result.code != 2)
        return result;
    if (all.size() > keep)
        all.resize(static_cast<size_t>(keep));
    all.append(bytes);
    return replace(path, all);
}

} // namespace keelhold
