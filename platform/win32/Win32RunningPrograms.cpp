// Running programs found by their image's full path and this user's token.
#include "platform/win32/Win32RunningPrograms.h"

#include <windows.h>

#include <tlhelp32.h>

#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

// The SID of a process's user, as bytes; empty when its token cannot be read.
std::vector<BYTE> tokenUser(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw))
        return {};
    const UniqueKernelHandle token(raw);
    // GetTokenInformation is called twice. The first call, with no buffer, only reports the size
    // needed. A size of 0 means even that call failed, so the second call is never made and the
    // result is empty.
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    // The SID points into buffer, so its GetLengthSid bytes are copied out before buffer is freed.
    // Callers then match users by comparing these byte vectors for equality.
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const DWORD length = GetLengthSid(sid);
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + length);
}

} // namespace

// Walks one process snapshot and skips this process, any process that cannot be opened for limited
// query, and any whose full image path differs from path in a case-insensitive ordinal comparison.
// Without a snapshot or this process's own SID the list is empty.
std::vector<RunningProgram> Win32RunningPrograms::withFile(const std::string& path) {
    std::vector<RunningProgram> found;
    const std::wstring wanted = toWide(path);
    const std::vector<BYTE> me = tokenUser(GetCurrentProcess());
    const UniqueKernelHandle snapshot =
        adoptFileHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || me.empty())
        return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId())
            continue;
        const UniqueKernelHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process)
            continue;
        // size goes in as the buffer's capacity in characters and comes back as the path length
        // without its terminator. That length bounds both the comparison and the UTF-8 conversion.
        wchar_t image[MAX_PATH * 4] = {};
        DWORD size = static_cast<DWORD>(std::size(image));
        if (!QueryFullProcessImageNameW(process.get(), 0, image, &size))
            continue;
        if (CompareStringOrdinal(image, static_cast<int>(size), wanted.c_str(),
                                 static_cast<int>(wanted.size()), TRUE) != CSTR_EQUAL)
            continue;
        // Only this user's: another user's program is not this user's to end.
        if (tokenUser(process.get()) != me)
            continue;
        found.push_back({entry.th32ProcessID, toUtf8(std::wstring_view(image, size))});
    }
    return found;
}

// Returns 0 when the program was ended or had already ended, otherwise the Windows error.
// ERROR_INVALID_PARAMETER from OpenProcess is read as the id no longer naming a process.
int32_t Win32RunningPrograms::end(const RunningProgram& program) {
    const UniqueKernelHandle process(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, program.id));
    if (!process) {
        const DWORD error = GetLastError();
        return error == ERROR_INVALID_PARAMETER ? 0 : static_cast<int32_t>(error); // gone
    }
    if (TerminateProcess(process.get(), 1))
        return 0;
    // The error is saved before GetExitCodeProcess can replace the thread's last error.
    const DWORD error = GetLastError();
    // One that has ended already refuses to be ended again.
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE)
        return 0;
    return static_cast<int32_t>(error);
}

} // namespace keelhold
