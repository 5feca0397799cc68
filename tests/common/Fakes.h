// Fakes for the guard engine's interfaces (alerts with scripted answers, a recording process
// starter, an environment from a map, Startup folders over real folders) and a rig that
// wires a whole GuardContext for a test.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guard/Engine.h"
#include "registry/Ledger.h"
#include "ui/GuardAlerts.h"
#include "ui/ProblemWords.h"
#include "ui/WindowContext.h"
#include "tests/common/MemoryRegistry.h"
#include "tests/common/TempDir.h"
#include "tests/common/UiFakes.h"

namespace keelhold::test {

enum class AlertAnswer { Allow, Close, Hide, Countdown };

// Answers each alert from a queue (Close when it is empty). Allow sets isAllowed (a posted
// alert's Allow runs its own action instead); Hide
// records the second line in the settings' "Hide" section when settings are given, and an
// alert with HideBtn whose second line is recorded there is skipped, as the alert window
// does.
class ScriptedAlerts final : public AlertService {
  public:
    struct Call {
        std::string firstLine;
        std::string secondLine;
        std::string windowName;
        double color = 0;
        int16_t secs = 0;
        bool hideBtn = false;
        bool allowBtn = false;
        bool shown = true;        // false when skipped as hidden
        bool posted = false;      // through post: the poster did not wait
        std::string allowCaption; // a posted alert's own caption for Allow
        bool allowElevates = false;
        std::optional<EntryRow> entry;
        std::vector<std::string> details;
        std::string hideCaption;
    };

    explicit ScriptedAlerts(WindowState& state, Settings* settings = nullptr)
        : state_(state), settings_(settings) {}

    void fnShowErrorAlertWindow(const std::string& FirstLine, const std::string& SecondLine,
                                const std::string& WindowName, double Color, int16_t Secs,
                                bool HideBtn, bool AllowBtn) override;
    // Recorded and answered at once from the same queue: Allow runs the request's onAllow
    // (or sets isAllowed when it has none), Hide records the second line.
    void post(AlertRequest request) override;

    std::vector<Call> calls;
    std::vector<AlertAnswer> answers;
    // Runs while an alert waits, as pending events do (timer ticks, clicks).
    std::function<void(const Call&)> whileWaiting;

    std::vector<Call> shown() const;

  private:
    WindowState& state_;
    Settings* settings_;
};

// Records what the guard reports of the problems it meets.
class RecordingProblems final : public ProblemReporter {
  public:
    struct Report {
        std::string cause;
        std::string text;
    };
    // Worded as the window words it, so that a test reads what a user would.
    void report(const Problem& problem) override {
        if (forTheLogOnly(problem))
            note(problemCause(problem), describe(problem));
        else
            reports.push_back({problemCause(problem), describe(problem)});
    }
    void report(const std::string& cause, const std::string& text) override {
        reports.push_back({cause, text});
    }
    void note(const std::string& cause, const std::string& text) override {
        notes.push_back({cause, text});
    }
    std::vector<Report> reports;
    std::vector<Report> notes;
};

// Records every command line; starts those that canStart accepts (all by default).
class RecordingStarter final : public ProcessStarter {
  public:
    bool start(const std::string& commandLine, WindowStyle style) override {
        started.push_back({commandLine, style});
        return canStart ? canStart(commandLine) : true;
    }
    struct Start {
        std::string commandLine;
        WindowStyle style;
    };
    std::vector<Start> started;
    std::function<bool(const std::string&)> canStart;
};

class MapEnvironment final : public Environment {
  public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string> v) : vars(std::move(v)) {}
    std::optional<std::string> get(const std::string& name) const override {
        auto it = vars.find(name);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    }
    std::map<std::string, std::string> vars;
};

// The core's form of a real path (backslash-separated on every flavour) and back.
std::string corePath(const std::filesystem::path& path);
std::filesystem::path nativePath(const std::string& core);

// The Startup folders as real folders chosen by the test, read as the shell shows them:
// names beginning with "." and desktop.ini are hidden, ".lnk" files are shortcuts read by
// the Shell Link reader, items sorted by name with letter case ignored.
class FolderStartupFolders final : public StartupFolders {
  public:
    std::optional<std::string> folderPath(int csidl) override;
    std::vector<StartupItem> items(const std::string& folder) override;
    std::optional<ShortcutInfo> readShortcut(const std::string& path) override;
    std::optional<std::string> heldItemsFolder(bool common) override;

    std::map<int, std::filesystem::path> folders;
    // Where taken-in shortcuts are kept: <held>/common and <held>/user; none when empty.
    std::filesystem::path held;
};

// The platform's real file system for this build.
std::unique_ptr<FileSystem> makeRealFileSystem();

// Builds .lnk files byte by byte, as the shell writes them.
struct LinkParts {
    std::string localBasePath;    // LinkInfo local base path (ANSI), empty for none
    std::string commonPathSuffix; // LinkInfo common path suffix
    bool unicodeLinkInfo = false; // also the Unicode offsets and strings in LinkInfo
    std::optional<std::string> description;
    std::optional<std::string> relativePath;
    std::optional<std::string> arguments;
    bool unicodeStrings = true; // IsUnicode: string data in UTF-16LE
    size_t idListSize = 0;      // a dummy LinkTargetIDList of this many bytes (0: none)
};
std::string buildShellLink(const LinkParts& parts);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Memory: in memory. Substitute: the substitute store in a scratch folder. Registry (Windows
// only): the real registry, every key moved into a scratch subtree.
enum class Backend { Memory, Substitute, Registry };
std::string backendName(Backend b);
// Every backend this flavour has: the real registry too on Windows.
std::vector<Backend> everyBackend();

// A whole guard engine over fakes, the real file system, and a registry backend: the in-memory
// one or the substitute store in a scratch folder; and the window's context over it, with the
// newcomers' alerts. The Startup folders are four scratch folders (24, 29, 7, 30), each inside
// its own parent.
#ifdef _WIN32
inline constexpr bool kRigWow64View = false;
#else
inline constexpr bool kRigWow64View = true;
#endif

class GuardRig {
  public:
    // wow64View: the system keeps a 32-bit registry view of its own (the registry layer's
    // fact); by default as the flavour's tests have always played it.
    explicit GuardRig(Backend backend = Backend::Memory, bool wow64View = kRigWow64View);
    ~GuardRig();

    // The values of an alias as name -> data text.
    std::map<std::string, std::string> values(std::string_view alias);
    std::vector<std::string> names(std::string_view alias);
    void put(std::string_view alias, const std::string& name, const std::string& data);
    std::filesystem::path startupFolder(int csidl) const { return startup.folders.at(csidl); }

    // The current entries of the Run keys (and the Startup folders, taken in) in the list.
    void listCurrent();
    // The list's row of the shown name; a failing test (and row 0) when there is none.
    size_t rowNamed(const std::string& name) const;
    std::optional<size_t> findRow(const std::string& name) const;
    // Sets the row's check box as the user does, and lets the window act on it.
    void setCheck(const std::string& name, bool checked);
    void toggle(const std::string& name);
    // The window's context over another engine (one from engineWith).
    WindowContext windowOver(Engine& other) {
        return WindowContext{other, ui, alerts, pump, window, list, title, guardCaption};
    }
    // The same engine over another registry layer.
    Engine engineWith(basReg& other) const {
        return Engine{other,           engine.settings,  engine.env,
                      engine.fs,       engine.processes, engine.startupFolders,
                      engine.problems, engine.clock,     engine.exe,
                      engine.state,    engine.tasks,     engine.services};
    }

    TempDir dir;
    std::unique_ptr<RegistryBackend> innerOwner; // what a scratch decorator wraps
    std::unique_ptr<RegistryBackend> backendOwner;
    // What Keelhold writes goes through the ledger; `foreign` is the store as another program
    // running as the user writes it, around the ledger.
    LedgerBackend ledger;
    RegistryBackend& backend;
    RegistryBackend& foreign;
    MemoryRegistry* memory = nullptr; // set for the in-memory backend
    FunctionEventPump pump;
    basReg reg;
    std::unique_ptr<Settings> settingsOwner;
    Settings& settings;
    MapEnvironment env;
    std::unique_ptr<FileSystem> fsOwner;
    FileSystem& fs;
    RecordingStarter processes;
    FolderStartupFolders startup;
    ScriptedUi ui;
    GuardState state;
    WindowState window;
    ScriptedAlerts alerts;
    RecordingProblems problems;
    ManualClock clock;
    EntryList list;
    TextHolder title{"Programs List :"};
    TextHolder guardCaption{"Enable Keelhold"};
    Engine engine;
    WindowContext ctx;
    // The log-on instance's alerts of the newcomers a check meets.
    GuardAlerts newcomerAlerts{ctx};
};

} // namespace keelhold::test
