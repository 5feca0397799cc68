// Listing, writing and deleting registry values through the wide advapi32 calls.
#include "platform/win32/Win32Registry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win32/Handles.h"
#include "platform/win32/RegistryKeys.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

// The registry's own limit on a value name, in characters, with the terminator.
constexpr DWORD kMaxValueNameChars = 16384;
// Enough for any value: each retry at least doubles a buffer.
constexpr int kMaxRetriesPerValue = 40;

bool isStringType(uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// The native calls take a counted name, where the Win32 ones stop at its first NUL: a name
// that holds NUL characters (as tools that hide persistence write them) is read, written and
// deleted whole through them, never as its visible part.
struct CountedName {
    USHORT length; // in bytes
    USHORT maximumLength;
    PWSTR buffer;
};
using NtSetValueKeyFn = LONG(NTAPI*)(HANDLE, CountedName*, ULONG, ULONG, PVOID, ULONG);
using NtDeleteValueKeyFn = LONG(NTAPI*)(HANDLE, CountedName*);
using NtQueryValueKeyFn = LONG(NTAPI*)(HANDLE, CountedName*, int, PVOID, ULONG, PULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);
constexpr int kKeyValuePartialInformation = 2;
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);

struct NativeRegistryCalls {
    NtSetValueKeyFn setValue = nullptr;
    NtDeleteValueKeyFn deleteValue = nullptr;
    NtQueryValueKeyFn queryValue = nullptr;
    RtlNtStatusToDosErrorFn toError = nullptr;
    bool ok() const { return setValue && deleteValue && queryValue && toError; }
};

const NativeRegistryCalls& nativeCalls() {
    static const NativeRegistryCalls calls = [] {
        NativeRegistryCalls c;
        if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            const auto find = [ntdll](const char* name) {
                return reinterpret_cast<void*>(GetProcAddress(ntdll, name));
            };
            c.setValue = reinterpret_cast<NtSetValueKeyFn>(find("NtSetValueKey"));
            c.deleteValue = reinterpret_cast<NtDeleteValueKeyFn>(find("NtDeleteValueKey"));
            c.queryValue = reinterpret_cast<NtQueryValueKeyFn>(find("NtQueryValueKey"));
            c.toError = reinterpret_cast<RtlNtStatusToDosErrorFn>(find("RtlNtStatusToDosError"));
        }
        return c;
    }();
    return calls;
}

bool holdsNul(const std::wstring& name) {
    return name.find(L'\0') != std::wstring::npos;
}

CountedName counted(std::wstring& name) {
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    return {bytes, bytes, name.data()};
}

LONG fromStatus(LONG status) {
    return status >= 0 ? ERROR_SUCCESS : static_cast<LONG>(nativeCalls().toError(status));
}

} // namespace

Bytes registryStringToUtf8(const uint8_t* data, size_t size) {
    std::wstring wide(size / 2, L'\0');
    if (!wide.empty())
        std::memcpy(wide.data(), data, wide.size() * 2);
    const std::string text = toUtf8(wide);
    Bytes out(text.begin(), text.end());
    if (size % 2)
        out.push_back(data[size - 1]);
    return out;
}

Bytes utf8ToRegistryString(const Bytes& utf8) {
    const std::wstring wide =
        toWide(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
    Bytes out(wide.size() * 2);
    if (!wide.empty())
        std::memcpy(out.data(), wide.data(), out.size());
    return out;
}

ListResult Win32Registry::listValues(const KeyRef& keyRef) {
    ListResult result;
    result.code = keys_.with(keyRef, KEY_QUERY_VALUE, false, [&](HKEY key) {
        result.values.clear();
        return enumerateValues(key, result.values);
    });
    return result;
}

LONG Win32Registry::enumerateValues(HKEY key, std::vector<RawValue>& values) const {
    // The query only sizes the first buffers; the key may change while it is enumerated.
    DWORD maxName = 0;
    DWORD maxData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                     &maxData, nullptr, nullptr);
    std::wstring name(
        std::min<DWORD>(std::min<DWORD>(maxName, startBufferCap_) + 1, kMaxValueNameChars), L'\0');
    Bytes data(std::max<DWORD>(std::min<DWORD>(maxData, startBufferCap_), 1));

    DWORD index = 0;
    int retries = 0;
    for (;;) {
        auto nameLength = static_cast<DWORD>(name.size());
        auto dataLength = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                      data.data(), &dataLength);
        if (rc == ERROR_MORE_DATA) {
            // Either buffer may be short; the name length is not reported, so both grow.
            if (++retries > kMaxRetriesPerValue)
                break;
            const auto nameChars = std::min<size_t>(name.size() * 2, kMaxValueNameChars);
            name.assign(std::max(name.size(), nameChars), L'\0');
            data.resize(std::max<size_t>(data.size() * 2, dataLength));
            continue;
        }
        if (rc == ERROR_KEY_DELETED && index == 0)
            return rc; // gone behind a held handle: open it again
        if (rc != ERROR_SUCCESS)
            break; // ERROR_NO_MORE_ITEMS after the last value; otherwise keep what was listed
        RawValue value;
        value.name = toUtf8(std::wstring_view(name.data(), nameLength));
        value.type = type;
        if (isStringType(type))
            value.data = registryStringToUtf8(data.data(), dataLength);
        else
            value.data.assign(data.begin(), data.begin() + dataLength);
        values.push_back(std::move(value));
        ++index;
        retries = 0;
    }
    return ERROR_SUCCESS;
}

ReadResult Win32Registry::readValue(const KeyRef& keyRef, const std::string& name) {
    ReadResult result;
    std::wstring wideName = toWide(name);
    const bool native = holdsNul(wideName);
    if (native && !nativeCalls().ok()) {
        result.code = ERROR_INVALID_FUNCTION;
        return result;
    }
    const LONG rc = keys_.with(keyRef, KEY_QUERY_VALUE, false, [&](HKEY key) {
        if (native)
            return readCounted(key, wideName, name, result);
        Bytes data(256);
        for (int retries = 0; retries <= kMaxRetriesPerValue; ++retries) {
            DWORD type = 0;
            auto size = static_cast<DWORD>(data.size());
            const LONG got =
                RegQueryValueExW(key, wideName.c_str(), nullptr, &type, data.data(), &size);
            if (got == ERROR_MORE_DATA) {
                data.resize(std::max<size_t>(data.size() * 2, size));
                continue;
            }
            if (got != ERROR_SUCCESS)
                return got;
            RawValue value;
            value.name = name;
            value.type = type;
            if (isStringType(type))
                value.data = registryStringToUtf8(data.data(), size);
            else
                value.data.assign(data.begin(), data.begin() + size);
            result.value = std::move(value);
            return got;
        }
        return static_cast<LONG>(ERROR_MORE_DATA);
    });
    // A missing key or value is an answer: nothing there.
    if (rc != ERROR_FILE_NOT_FOUND)
        result.code = rc;
    return result;
}

LONG Win32Registry::readCounted(HKEY key, std::wstring& wideName, const std::string& name,
                                ReadResult& result) const {
    // KEY_VALUE_PARTIAL_INFORMATION: title index, type, data length, then the data.
    std::vector<BYTE> buffer(256);
    for (int retries = 0; retries <= kMaxRetriesPerValue; ++retries) {
        CountedName n = counted(wideName);
        ULONG needed = 0;
        const LONG status =
            nativeCalls().queryValue(key, &n, kKeyValuePartialInformation, buffer.data(),
                                     static_cast<ULONG>(buffer.size()), &needed);
        if (status == kStatusBufferOverflow || status == kStatusBufferTooSmall) {
            buffer.resize(std::max<size_t>(buffer.size() * 2, needed));
            continue;
        }
        if (status < 0)
            return fromStatus(status);
        ULONG type = 0;
        ULONG size = 0;
        std::memcpy(&type, buffer.data() + 4, 4);
        std::memcpy(&size, buffer.data() + 8, 4);
        const BYTE* data = buffer.data() + 12;
        RawValue value;
        value.name = name;
        value.type = type;
        if (isStringType(type))
            value.data = registryStringToUtf8(data, size);
        else
            value.data.assign(data, data + size);
        result.value = std::move(value);
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

int32_t Win32Registry::setValue(const KeyRef& keyRef, const std::string& name, uint32_t type,
                                const Bytes& data) {
    if (!rootKey(keyRef.root))
        return ERROR_INVALID_HANDLE;
    std::wstring wideName = toWide(name);
    if (holdsNul(wideName)) {
        if (!nativeCalls().ok())
            return ERROR_INVALID_FUNCTION;
        Bytes stored = isStringType(type) ? utf8ToRegistryString(data) : data;
        return keys_.with(keyRef, KEY_SET_VALUE, true, [&](HKEY key) {
            CountedName n = counted(wideName);
            return fromStatus(nativeCalls().setValue(key, &n, 0, type,
                                                     stored.empty() ? nullptr : stored.data(),
                                                     static_cast<ULONG>(stored.size())));
        });
    }
    if (!isStringType(type))
        // Only the right to set values is asked for: the key and its parents are created all
        // the same, and a key whose ACL grants setting but not WRITE_DAC stays writable.
        return keys_.with(keyRef, KEY_SET_VALUE, true, [&](HKEY key) {
            return RegSetValueExW(key, wideName.c_str(), 0, type,
                                  data.empty() ? nullptr : data.data(),
                                  static_cast<DWORD>(data.size()));
        });
    // RegSetValueExW peeks at the character after string data and, when it is NUL and the
    // last one is not, stores a terminator the caller never gave. A non-NUL guard character
    // behind the data keeps the stored bytes exactly as given (and the peek in bounds).
    Bytes stored = utf8ToRegistryString(data);
    const auto size = static_cast<DWORD>(stored.size());
    stored.push_back(0xFF);
    stored.push_back(0xFF);
    return keys_.with(keyRef, KEY_SET_VALUE, true, [&](HKEY key) {
        return RegSetValueExW(key, wideName.c_str(), 0, type, stored.data(), size);
    });
}

DeleteResult Win32Registry::deleteValue(const KeyRef& keyRef, const std::string& name) {
    DeleteResult result;
    std::wstring wideName = toWide(name);
    const bool native = holdsNul(wideName);
    if (native && !nativeCalls().ok()) {
        result.code = ERROR_INVALID_FUNCTION;
        return result;
    }
    // Deleting a value needs the right to set values and nothing more: a key whose ACL grants
    // only that stays usable.
    result.code = keys_.with(keyRef, KEY_SET_VALUE, false, [&](HKEY key) {
        CountedName n = counted(wideName);
        const LONG rc = native ? fromStatus(nativeCalls().deleteValue(key, &n))
                               : RegDeleteValueW(key, wideName.c_str());
        result.keyOpened = rc != ERROR_KEY_DELETED;
        return rc;
    });
    return result;
}

int32_t Win32Registry::probeWrite(const KeyRef& keyRef) {
    if (!rootKey(keyRef.root))
        return ERROR_INVALID_HANDLE;
    // Asking for the access is the test: the answer is the key's ACL against this process's
    // token, elevated or not, with no guess from the Windows version or the profile.
    UniqueHkey key;
    LONG rc = openKey(keyRef, KEY_SET_VALUE, key);
    if (rc != ERROR_FILE_NOT_FOUND)
        return rc;
    // Not there yet: the first write would create it under its nearest existing parent.
    KeyRef parent = keyRef;
    while (rc == ERROR_FILE_NOT_FOUND && !parent.path.empty()) {
        const size_t cut = parent.path.find_last_of('\\');
        parent.path.resize(cut == std::string::npos ? 0 : cut);
        rc = openKey(parent, KEY_CREATE_SUB_KEY, key);
    }
    return rc;
}

int32_t Win32Registry::deleteTree(const KeyRef& keyRef) {
    const HKEY root = rootKey(keyRef.root);
    if (!root)
        return ERROR_INVALID_HANDLE;
    // An empty path would name the root itself, which is never deleted.
    if (keyRef.path.empty())
        return ERROR_BAD_PATHNAME;
    keys_.forgetTree(keyRef);
    UniqueHkey key;
    LONG rc =
        openKey(keyRef, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Subkeys and values first, through the handle of the right view; then the key itself.
    rc = RegDeleteTreeW(key.get(), nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    key.reset();
    return RegDeleteKeyExW(root, toWide(keyRef.path).c_str(), viewFlag(keyRef.view), 0);
}

int32_t Win32Registry::deleteLeafKey(const KeyRef& keyRef) {
    const HKEY root = rootKey(keyRef.root);
    if (!root)
        return ERROR_INVALID_HANDLE;
    if (keyRef.path.empty())
        return ERROR_BAD_PATHNAME;
    keys_.forgetTree(keyRef);
    // RegDeleteKeyExW itself refuses a key that has subkeys.
    return RegDeleteKeyExW(root, toWide(keyRef.path).c_str(), viewFlag(keyRef.view), 0);
}

SubkeyResult Win32Registry::listSubkeys(const KeyRef& keyRef) {
    SubkeyResult result;
    result.code = keys_.with(keyRef, KEY_ENUMERATE_SUB_KEYS, false, [&](HKEY key) {
        result.names.clear();
        // A key name has at most 255 characters.
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            DWORD length = 256;
            const LONG rc =
                RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_KEY_DELETED && index == 0)
                return rc; // gone behind a held handle: open it again
            if (rc != ERROR_SUCCESS)
                break; // ERROR_NO_MORE_ITEMS after the last key
            result.names.push_back(toUtf8(std::wstring_view(name, length)));
        }
        return static_cast<LONG>(ERROR_SUCCESS);
    });
    return result;
}

} // namespace keelhold
