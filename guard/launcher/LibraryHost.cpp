// Finding a section's library and the rundll32 of its machine type.
#include "guard/launcher/LibraryHost.h"

#include <cstdio>

#include "guard/launcher/Launcher.h"
#include "guard/launcher/ProgramFile.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// The first read covers most headers; a header further in is read again at the length peMachine
// asks for.
constexpr size_t kHeadBytes = 4096;
// e_lfanew beyond this is no image a loader would take.
constexpr size_t kMaxHeaderOffset = 1u << 20;

// Reads four bytes little-endian; the caller must hold at least `at + 4` bytes.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A path with a drive ("C:\"), a network path ("\\server") or one from the root ("\x").
bool isAbsolute(const std::string& path) {
    // "C:\x" and "\\server\x" count as absolute; "C:x", relative to a drive's current folder, does
    // not.
    return (path.size() > 2 && path[1] == ':' && path[2] == '\\') || path.starts_with("\\");
}

// Splits PATH at ";" and trims spaces and quotes from each part, so "C:\A; \"C:\B\";;" gives
// "C:\A" and "C:\B". Empty parts are dropped, and an unset PATH gives an empty list.
std::vector<std::string> pathFolders(const Environment& env) {
    std::vector<std::string> folders;
    const std::string path = fnGetEnvVar(env, "PATH");
    size_t at = 0;
    while (at <= path.size()) {
        const size_t semi = path.find(';', at);
        std::string folder =
            trim(path.substr(at, semi == std::string::npos ? std::string::npos : semi - at), " \"");
        if (!folder.empty())
            folders.push_back(std::move(folder));
        if (semi == std::string::npos)
            break;
        at = semi + 1;
    }
    return folders;
}

// Where the loader finds the library: its own path, or the first folder that holds it.
std::optional<std::string> findLibrary(const Environment& env, const FileSystem& fs, bool windows64,
                                       const std::string& written) {
    // An empty name after expansion finds nothing rather than matching a folder.
    std::string name = trim(fnExpandEnvVar(env, written), " \t\"");
    if (name.empty())
        return std::nullopt;
    // LoadLibrary adds ".dll" to a name without an extension.
    if (fileNameOf(name).find('.') == std::string::npos)
        name += ".dll";
    if (isAbsolute(name))
        return fs.exists(name) ? std::optional<std::string>(name) : std::nullopt;
    const std::string windir = fnGetEnvVar(env, "windir");
    std::vector<std::string> folders;
    // The search order is System32, the Windows folder, each PATH folder, and last SysWOW64 on
    // 64-bit Windows; the first file found wins, and folders of that name are skipped.
    if (!windir.empty()) {
        folders.push_back(windir + "\\System32");
        folders.push_back(windir);
    }
    for (std::string& folder : pathFolders(env))
        folders.push_back(std::move(folder));
    // A 32-bit system library that has no native twin.
    if (windows64 && !windir.empty())
        folders.push_back(windir + "\\SysWOW64");
    for (const std::string& folder : folders) {
        const std::string candidate = (folder.ends_with('\\') ? folder : folder + "\\") + name;
        if (fs.exists(candidate) && !fs.isDirectory(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

std::optional<uint16_t> peMachine(const std::vector<uint8_t>& head, size_t* needed) {
    // The DOS header is 0x40 bytes and begins "MZ"; its field at 0x3C gives the offset of the
    // "PE\0\0" signature. The 16-bit machine field follows that signature.
    if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z')
        return std::nullopt;
    const size_t pe = u32At(head, 0x3C);
    // Also keeps `pe + 6` from overflowing and caps any second read near 1 MiB.
    if (pe > kMaxHeaderOffset)
        return std::nullopt;
    // With the signature at 4096, a 4096-byte head is short of 4102 bytes, so `needed` becomes
    // 4102 and nullopt is returned for the caller to read again.
    if (head.size() < pe + 6) {
        if (needed)
            *needed = pe + 6;
        return std::nullopt;
    }
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0)
        return std::nullopt;
    return static_cast<uint16_t>(head[pe + 4] | head[pe + 5] << 8);
}

LibraryHost libraryHost(const Environment& env, const FileSystem& fs, bool windows64,
                        const std::string& library) {
    const std::string windir = fnGetEnvVar(env, "windir");
    const std::string folder = windir.empty() ? std::string("C:\\Windows") : windir;
    // Starts with the native rundll32; when windir is not set, "C:\Windows" is used. Every problem
    // found below is returned beside this host rather than stopping the call.
    LibraryHost host{folder + "\\System32\\rundll32.exe", {}};
    const auto path = findLibrary(env, fs, windows64, library);
    if (!path) {
        host.problem = "\"" + library + "\" was not found";
        return host;
    }
    size_t needed = 0;
    auto head = fs.readHead(*path, kHeadBytes);
    std::optional<uint16_t> machine;
    if (head)
        machine = peMachine(*head, &needed);
    // Reads again only when peMachine asked for more bytes. If the longer read is still short,
    // peMachine, called without `needed`, gives nullopt and the file counts as no library.
    if (!machine && needed > 0) {
        head = fs.readHead(*path, needed);
        if (head)
            machine = peMachine(*head);
    }
    // A failed first or second read leaves `head` empty and is told as unreadable.
    if (!head) {
        host.problem = *path + " could not be read";
        return host;
    }
    if (!machine) {
        host.problem = *path + " is not a program library";
        return host;
    }
    const uint16_t kind = *machine;
    // On 64-bit Windows a 32-bit library needs the 32-bit rundll32 from SysWOW64.
    if (kind == kMachineI386) {
        if (windows64)
            host.rundll32 = folder + "\\SysWOW64\\rundll32.exe";
        return host;
    }
    if (kind == kMachineAmd64 || kind == kMachineArm64) {
        if (!windows64)
            host.problem = *path + " is a 64-bit library, which 32-bit Windows cannot load";
        return host;
    }
    // Any other machine value is shown as four hex digits.
    char code[8];
    std::snprintf(code, sizeof code, "%04x", kind);
    host.problem = *path + " is built for another kind of processor (machine " + code + ")";
    return host;
}

} // namespace keelhold
