// The in-memory registry backend of the tests.
#include "tests/common/MemoryRegistry.h"

#include <algorithm>

#include "registry/RegViews.h"
#include "services/Text.h"

namespace keelhold {

// Two spellings of one key give the same id: the path is folded and trailing backslashes are
// stripped, so "Run\" and "Run" name one key. The root stays as given.
MemoryRegistry::KeyId MemoryRegistry::id(const KeyRef& key) {
    std::string path = foldCase(oneTreePath(key));
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return {key.root, path};
}

// A missing key answers file-not-found. Otherwise the values come back in the order they were
// first set.
ListResult MemoryRegistry::listValues(const KeyRef& key) {
    auto it = keys_.find(id(key));
    if (it == keys_.end())
        return {kErrorFileNotFound, {}};
    return {kErrorSuccess, it->second};
}

int32_t MemoryRegistry::setValue(const KeyRef& key, const std::string& name, uint32_t type,
                                 const Bytes& data) {
    // A null root is refused before anything is looked up or created.
    if (!key.root)
        return kErrorInvalidHandle;
    const auto keyId = id(key);
    // A key marked by failWrites answers with its code, and nothing is created.
    if (auto f = failing_.find(keyId); f != failing_.end())
        return f->second;
    // The parents come into being with the key, as in the registry.
    for (size_t slash = keyId.second.find('\\'); slash != std::string::npos;
         slash = keyId.second.find('\\', slash + 1))
        keys_.try_emplace({keyId.first, keyId.second.substr(0, slash)});
    // This operator[] creates the key itself, after its parents. For "a\b\c" the loop above makes
    // "a" and "a\b", and try_emplace leaves existing values alone.
    auto& values = keys_[keyId];
    const auto folded = foldCase(name);
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const RawValue& v) { return foldCase(v.name) == folded; });
    // Names match with case ignored. A match keeps its first spelling and its place; only its type
    // and data change.
    if (it != values.end()) {
        it->type = type;
        it->data = data;
    } else {
        values.push_back({name, type, data});
    }
    return kErrorSuccess;
}

SubkeyResult MemoryRegistry::listSubkeys(const KeyRef& key) {
    const auto keyId = id(key);
    if (keyId.second.empty()) {
        // A root holds every key whose path begins anywhere: its children are the first names.
        SubkeyResult result;
        // The map is ordered by root, then path, so this walk starts at the root's first key. For
        // "software" and "software\x", the first name "software" is added once, because it matches
        // the last name added.
        for (auto it = keys_.lower_bound({keyId.first, ""});
             it != keys_.end() && it->first.first == keyId.first; ++it) {
            const std::string first = it->first.second.substr(0, it->first.second.find('\\'));
            // The root's own entry has an empty path and gives an empty first name, which is
            // skipped.
            if (!first.empty() && (result.names.empty() || result.names.back() != first))
                result.names.push_back(first);
        }
        return result;
    }
    // A missing non-root key is not found, while a root always lists, even when it is empty.
    if (!keys_.count(keyId))
        return {kErrorFileNotFound, {}};
    // Keys are held by folded path; a child's name is told as folded as well.
    SubkeyResult result;
    const std::string prefix = keyId.second + "\\";
    // Paths sharing the prefix sort together, so the walk stops at the first path without it. For
    // key "a", "a\b" gives "b" and "a\b\c" is skipped as a grandchild.
    for (auto it = keys_.lower_bound({keyId.first, prefix});
         it != keys_.end() && it->first.first == keyId.first &&
         it->first.second.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        const std::string rest = it->first.second.substr(prefix.size());
        if (rest.find('\\') == std::string::npos)
            result.names.push_back(rest);
    }
    return result;
}

// Reports the code a write would meet, without changing anything.
int32_t MemoryRegistry::probeWrite(const KeyRef& key) {
    if (auto f = failing_.find(id(key)); f != failing_.end())
        return f->second;
    return kErrorSuccess;
}

DeleteResult MemoryRegistry::deleteValue(const KeyRef& key, const std::string& name) {
    const auto keyId = id(key);
    auto it = keys_.find(keyId);
    // The flag is false only here, when the key itself is missing. A missing value answers true
    // with file-not-found.
    if (it == keys_.end())
        return {false, kErrorFileNotFound};
    if (auto f = failing_.find(keyId); f != failing_.end())
        return {true, f->second};
    auto& values = it->second;
    const auto folded = foldCase(name);
    auto v = std::find_if(values.begin(), values.end(),
                          [&](const RawValue& r) { return foldCase(r.name) == folded; });
    if (v == values.end())
        return {true, kErrorFileNotFound};
    values.erase(v);
    return {true, kErrorSuccess};
}

int32_t MemoryRegistry::deleteTree(const KeyRef& key) {
    const auto keyId = id(key);
    const std::string prefix = keyId.second + "\\";
    // Removes the key and all keys below it. It succeeds even when nothing matches, and it does
    // not consult failWrites marks.
    std::erase_if(keys_, [&](const auto& entry) {
        return entry.first.first == keyId.first &&
               (entry.first.second == keyId.second || entry.first.second.starts_with(prefix));
    });
    return kErrorSuccess;
}

int32_t MemoryRegistry::deleteLeafKey(const KeyRef& key) {
    const auto keyId = id(key);
    // The checks run in order: root path, missing key, failure mark, then any descendant, which
    // answers access-denied.
    if (keyId.second.empty())
        return kErrorBadPathname;
    auto it = keys_.find(keyId);
    if (it == keys_.end())
        return kErrorFileNotFound;
    if (auto f = failing_.find(keyId); f != failing_.end())
        return f->second;
    const std::string prefix = keyId.second + "\\";
    for (const auto& entry : keys_)
        if (entry.first.first == keyId.first && entry.first.second.starts_with(prefix))
            return kErrorAccessDenied;
    keys_.erase(it);
    return kErrorSuccess;
}

void MemoryRegistry::failWrites(const KeyRef& key, int32_t code) {
    // A code of 0 lifts the mark. Any other code replaces an earlier one.
    if (code == 0)
        failing_.erase(id(key));
    else
        failing_[id(key)] = code;
}

} // namespace keelhold
