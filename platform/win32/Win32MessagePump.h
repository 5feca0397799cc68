// The Windows message loop: one pass over every pending message of the thread (the way a long
// operation lets timers, clicks and socket notifications run in its middle), and the main
// loop, which waits on the messages and on watched kernel objects together.
#pragma once
#include <windows.h>

#include <functional>
#include <vector>

#include "services/EventPump.h"

namespace keelhold {

class Win32MessagePump final : public EventPump {
  public:
    // Sees each message before TranslateMessage; answering true means the hook has handled
    // it and it goes no further. The windows install IsDialogMessageW here for their
    // dialog-like windows, so that Tab and Enter work while a wait pumps messages.
    using PreTranslateHook = std::function<bool(MSG& msg)>;
    void setPreTranslate(PreTranslateHook hook) { preTranslate_ = std::move(hook); }

    // Serves one watched handle that is signaled now, then PeekMessageW / TranslateMessage /
    // DispatchMessageW until the queue is empty. A WM_QUIT ends the pass and is remembered
    // for the main loop (quitReceived).
    void processPending() override;
    // Hands one message on as a pass would.
    void dispatch(const MSG& msg);

    // Kernel objects waited on together with the messages (change notifications): onSignaled
    // runs when the handle is signaled, from the main loop or from a pass. The caller keeps
    // the handle open until it is unwatched; at most 63 handles.
    bool watchHandle(HANDLE handle, std::function<void()> onSignaled);
    void unwatchHandle(HANDLE handle);
    // Waits up to timeoutMs (INFINITE: no limit) for a message or a watched handle and serves
    // what came; false when the time ran out with nothing arriving.
    bool waitAndProcess(DWORD timeoutMs);
    // Runs until WM_QUIT, also one taken by a pass inside a wait; gives back its exit code.
    int run();

    bool quitReceived() const { return quitReceived_; }
    int exitCode() const { return exitCode_; }

  private:
    void serveSignaledHandle();
    void serve(size_t index);
    struct HandleWatch {
        HANDLE handle;
        std::function<void()> onSignaled;
    };
    PreTranslateHook preTranslate_;
    std::vector<HandleWatch> handles_;
    bool quitReceived_ = false;
    int exitCode_ = 0;
};

} // namespace keelhold
