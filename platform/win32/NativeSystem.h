// How a 32-bit Keelhold on 64-bit Windows sees the machine as Explorer, a native process,
// sees it: the native System32, the native environment values and the native programs. In a
// native process, and on 32-bit Windows, every helper here is the identity.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace keelhold {

// True for a 32-bit process on 64-bit Windows (WOW64); false for a native process.
bool runsUnderWow64();

// The path by which this process reaches the file that a native process reaches at `path`:
// under WOW64 a path into the Windows folder's System32 goes through its Sysnative alias,
// which the redirection leaves alone. Any other path comes back as it is. Only for this
// process's own file calls: a child never gets a Sysnative path (see RedirectionOff).
std::wstring nativeAccessPath(const std::wstring& path);

// The variable that holds the native value of one that WOW64 changes for 32-bit processes
// ("ProgramFiles" gives "ProgramW6432"); empty for any other name, and in a native process.
std::wstring_view nativeTwinOf(std::wstring_view name);

// The environment block of a native process of this session, as Explorer passes it on: this
// process's own, with the variables WOW64 changed set back to their native values. NUL
// separated, with the closing NUL pair.
std::wstring nativeEnvironmentBlock();

// File system redirection off for the calling thread while the object lives, so that a
// process started inside sees its own program path (C:\Windows\System32\...) and finds bare
// names in the native System32. Only around one CreateProcessW: libraries that load while it
// is off would come from the native folders.
class RedirectionOff {
  public:
    RedirectionOff();
    ~RedirectionOff();
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;

  private:
    void* previous_ = nullptr;
    bool off_ = false;
};

} // namespace keelhold
