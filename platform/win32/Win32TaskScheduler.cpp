// The COM Task Scheduler turned into plain facts; every COM pointer, BSTR and VARIANT is held
// by an owner, and every failed call comes back as its HRESULT with the step in words.
#include "platform/win32/Win32TaskScheduler.h"

#include <windows.h>

#include <oleauto.h>
#include <taskschd.h>

#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"

// The log-on trigger's own interface (its user), which this compiler's headers leave out.
MIDL_INTERFACE("72DADE38-FAE4-4b3e-BAF4-5D009AF02B1C")
ILogonTrigger : public ITrigger {
  public:
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR * delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR * user) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};
// Binds the interface above to its identifier, so that __uuidof(ILogonTrigger) in readTriggers can
// hand it to QueryInterface.
__CRT_UUID_DECL(ILogonTrigger, 0x72dade38, 0xfae4, 0x4b3e, 0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b,
                0x1c)

namespace keelhold {

namespace {

// A BSTR owned for the length of a call.
class Bstr {
  public:
    Bstr() = default;
    // Converts the UTF-8 text to UTF-16 and copies it into a new BSTR that this object owns until
    // its destructor frees it.
    explicit Bstr(const std::string& utf8) : b_(SysAllocString(toWide(utf8).c_str())) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return b_; }
    // Frees any string held before handing out the slot, so a Bstr reused as an out-parameter does
    // not keep the earlier result alive; SysFreeString accepts null, so an empty Bstr is fine
    // here.
    BSTR* put() {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    // Takes the length from SysStringLen rather than from a terminator, and gives an empty string
    // when nothing is held.
    std::string text() const { return b_ ? toUtf8(std::wstring_view(b_, SysStringLen(b_))) : ""; }

  private:
    BSTR b_ = nullptr;
};

// A VARIANT cleared when it goes.
class Variant {
  public:
    // VariantInit leaves the VARIANT as VT_EMPTY; an empty Variant is what connect and registerXml
    // pass for the arguments they leave out.
    Variant() { VariantInit(&v_); }
    // A VT_I4 index, the form that get_Item of the task and folder collections takes in
    // readFolder.
    explicit Variant(LONG index) : Variant() {
        v_.vt = VT_I4;
        v_.lVal = index;
    }
    ~Variant() { VariantClear(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    const VARIANT& get() const { return v_; }

  private:
    VARIANT v_;
};

// Builds a failure result with the HRESULT as its code and a message naming the step; for example,
// step "ITaskService::Connect" with hr 0x80070005 gives "ITaskService::Connect failed (HRESULT
// 0x80070005)".
TaskResult failed(HRESULT hr, const std::string& step) {
    return {static_cast<int32_t>(hr), step + " failed (HRESULT 0x" + [hr] {
                char buffer[16];
                // %08lX pads with zeros to eight hex digits, which fit the sixteen-byte buffer
                // together with the terminator.
                wsprintfA(buffer, "%08lX", static_cast<unsigned long>(hr));
                return std::string(buffer);
            }() + ")"};
}

// "\Folder\Name" -> "\Folder" and "Name"; a task in the root folder has the parent "\".
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    // The last backslash separates the name, so "\A\B\Task" gives the folder "\A\B" and the name
    // "Task".
    const size_t slash = path.rfind('\\');
    // A path with no backslash at all is taken as a name in the root folder.
    if (slash == std::string::npos) {
        folder = "\\";
        name = path;
        return;
    }
    // A backslash at index 0, as in "\Task", means the root, whose path is "\" rather than the
    // empty prefix.
    folder = slash == 0 ? "\\" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// Appends one fact per trigger to facts.triggers and records each unreadable one in
// listing.problems, so a trigger that cannot be read still counts instead of vanishing.
void readTriggers(ITaskDefinition* definition, TaskFacts& facts, TaskListing& listing) {
    UniqueCom<ITriggerCollection> triggers;
    LONG count = 0;
    HRESULT hr = definition->get_Triggers(triggers.put());
    if (SUCCEEDED(hr) && triggers)
        hr = triggers.get()->get_Count(&count);
    // This branch is also reached when get_Triggers succeeded but gave no collection; hr then
    // holds a success code, and that is the code the problem shows.
    if (FAILED(hr) || !triggers) {
        // Not knowing when it starts, the guard treats it as a task that may start at log-on.
        facts.triggers.push_back({TaskTriggerKind::Unreadable, {}});
        listing.problems.push_back(failed(hr, "the triggers of " + facts.path));
        return;
    }
    for (LONG i = 1; i <= count; ++i) { // the collection counts from 1
        UniqueCom<ITrigger> trigger;
        // The starting type is overwritten by get_Type; when that read fails, the trigger goes to
        // the Unreadable branch before the type is used.
        TASK_TRIGGER_TYPE2 type = TASK_TRIGGER_EVENT;
        hr = triggers.get()->get_Item(i, trigger.put());
        if (SUCCEEDED(hr) && trigger)
            hr = trigger.get()->get_Type(&type);
        if (FAILED(hr) || !trigger) {
            facts.triggers.push_back({TaskTriggerKind::Unreadable, {}});
            listing.problems.push_back(failed(hr, "a trigger of " + facts.path));
            continue;
        }
        // Trigger types other than boot and log-on keep the kind that TaskTrigger starts with.
        TaskTrigger fact;
        if (type == TASK_TRIGGER_BOOT) {
            fact.kind = TaskTriggerKind::Boot;
        } else if (type == TASK_TRIGGER_LOGON) {
            fact.kind = TaskTriggerKind::Logon;
            // The user of a log-on trigger comes only through ILogonTrigger; if the query or
            // get_UserId fails, the fact stays Logon with userId at its default.
            UniqueCom<ILogonTrigger> logon;
            Bstr user;
            if (SUCCEEDED(trigger.get()->QueryInterface(__uuidof(ILogonTrigger),
                                                        reinterpret_cast<void**>(logon.put()))) &&
                logon && SUCCEEDED(logon.get()->get_UserId(user.put())))
                fact.userId = user.text();
        }
        facts.triggers.push_back(std::move(fact));
    }
}

// Collects only program (exec) actions; other action types, and any action whose item, type or
// interface cannot be read, are skipped without a problem entry, unlike triggers.
void readActions(ITaskDefinition* definition, TaskFacts& facts) {
    UniqueCom<IActionCollection> actions;
    LONG count = 0;
    if (FAILED(definition->get_Actions(actions.put())) || !actions ||
        FAILED(actions.get()->get_Count(&count)))
        return;
    for (LONG i = 1; i <= count; ++i) {
        UniqueCom<IAction> action;
        TASK_ACTION_TYPE type = TASK_ACTION_COM_HANDLER;
        if (FAILED(actions.get()->get_Item(i, action.put())) || !action ||
            FAILED(action.get()->get_Type(&type)) || type != TASK_ACTION_EXEC)
            continue;
        UniqueCom<IExecAction> exec;
        if (FAILED(action.get()->QueryInterface(__uuidof(IExecAction),
                                                reinterpret_cast<void**>(exec.put()))) ||
            !exec)
            continue;
        Bstr program, arguments;
        // The HRESULTs of get_Path and get_Arguments are not checked: a failed getter leaves its
        // Bstr null, which text() turns into an empty string.
        exec.get()->get_Path(program.put());
        exec.get()->get_Arguments(arguments.put());
        facts.actions.push_back({program.text(), arguments.text()});
    }
}

// Builds one TaskFacts per registered task. Without a path the task is dropped; otherwise it is
// listed even when its definition cannot be read, and its triggers and actions then stay empty.
void readTask(IRegisteredTask* task, TaskListing& listing) {
    TaskFacts facts;
    Bstr path;
    VARIANT_BOOL enabled = VARIANT_TRUE;
    HRESULT hr = task->get_Path(path.put());
    if (FAILED(hr)) {
        listing.problems.push_back(failed(hr, "IRegisteredTask::get_Path"));
        return;
    }
    facts.path = path.text();
    // facts.enabled is set only when get_Enabled succeeds; otherwise it keeps its default.
    if (SUCCEEDED(task->get_Enabled(&enabled)))
        facts.enabled = enabled != VARIANT_FALSE;
    UniqueCom<ITaskDefinition> definition;
    hr = task->get_Definition(definition.put());
    if (FAILED(hr) || !definition) {
        listing.problems.push_back(failed(hr, "get_Definition of " + facts.path));
    } else {
        readTriggers(definition.get(), facts, listing);
        readActions(definition.get(), facts);
    }
    listing.tasks.push_back(std::move(facts));
}

// Records the folder's path, reads its tasks including hidden ones (TASK_ENUM_HIDDEN), then
// recurses depth-first into the subfolders, so listing.folders names a parent before its children.
void readFolder(ITaskFolder* folder, TaskListing& listing, int depth) {
    Bstr path;
    folder->get_Path(path.put());
    listing.folders.push_back(path.text());
    UniqueCom<IRegisteredTaskCollection> tasks;
    LONG count = 0;
    HRESULT hr = folder->GetTasks(TASK_ENUM_HIDDEN, tasks.put());
    if (SUCCEEDED(hr) && tasks)
        hr = tasks.get()->get_Count(&count);
    // A failed task listing is reported once and the loop below does not run, but the subfolders
    // are still read.
    if (FAILED(hr))
        listing.problems.push_back(failed(hr, "the tasks of " + path.text()));
    // Collection items count from 1 and are fetched by a VT_I4 Variant index.
    for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
        UniqueCom<IRegisteredTask> task;
        const Variant index(i);
        const HRESULT item = tasks.get()->get_Item(index.get(), task.put());
        if (FAILED(item) || !task)
            listing.problems.push_back(failed(item, "a task of " + path.text()));
        else
            readTask(task.get(), listing);
    }
    // Bounded: folders nest a few levels, never deeper than this.
    if (depth >= 32)
        return;
    // The root is depth 0, so folders nested more than 32 levels below it are not visited; count
    // from the task loop is overwritten by get_Count.
    UniqueCom<ITaskFolderCollection> folders;
    hr = folder->GetFolders(0, folders.put());
    if (SUCCEEDED(hr) && folders)
        hr = folders.get()->get_Count(&count);
    if (FAILED(hr)) {
        listing.problems.push_back(failed(hr, "the folders of " + path.text()));
        return;
    }
    for (LONG i = 1; i <= count; ++i) {
        UniqueCom<ITaskFolder> child;
        const Variant index(i);
        const HRESULT item = folders.get()->get_Item(index.get(), child.put());
        if (FAILED(item) || !child)
            listing.problems.push_back(failed(item, "a folder of " + path.text()));
        else
            readFolder(child.get(), listing, depth + 1);
    }
}

} // namespace

// ComScope keeps COM started while the service pointer lives; members are destroyed in reverse
// order, so the service is released before COM is torn down.
struct Win32TaskScheduler::Connection {
    ComScope com;
    UniqueCom<ITaskService> service;
};

// Defined here, where Connection is a complete type, so that the unique_ptr<Connection> member can
// be destroyed.
Win32TaskScheduler::Win32TaskScheduler() = default;
Win32TaskScheduler::~Win32TaskScheduler() = default;

// Returns at once when connected. Otherwise it builds a connection and stores it only after
// Connect succeeds, so a failed attempt leaves connection_ null and the next call tries again.
TaskResult Win32TaskScheduler::connect() {
    if (connection_)
        return {};
    auto connection = std::make_unique<Connection>();
    if (!connection->com.usable())
        return {static_cast<int32_t>(CO_E_NOTINITIALIZED), "COM could not be started"};
    // Creates the in-process Task Scheduler object and asks it for its ITaskService interface.
    HRESULT hr = CoCreateInstance(__uuidof(::TaskScheduler), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(ITaskService),
                                  reinterpret_cast<void**>(connection->service.put()));
    if (FAILED(hr))
        return failed(hr, "CoCreateInstance of the Task Scheduler");
    // Empty VARIANTs for server, user, domain and password connect to the local scheduler as the
    // calling user.
    const Variant none;
    hr = connection->service.get()->Connect(none.get(), none.get(), none.get(), none.get());
    if (FAILED(hr))
        return failed(hr, "ITaskService::Connect");
    connection_ = std::move(connection);
    return {};
}

// Returns a listing in every case: result carries a connect or root-folder failure, while per-task
// and per-folder failures go to listing.problems and the walk goes on.
TaskListing Win32TaskScheduler::list() {
    TaskListing listing;
    listing.result = connect();
    if (!listing.result.ok())
        return listing;
    UniqueCom<ITaskFolder> root;
    const Bstr rootPath("\\");
    const HRESULT hr = connection_->service.get()->GetFolder(rootPath.get(), root.put());
    if (FAILED(hr) || !root) {
        // Perhaps the scheduler restarted: connect again next time.
        connection_.reset();
        listing.result = failed(hr, "ITaskService::GetFolder of \\");
        return listing;
    }
    readFolder(root.get(), listing, 0);
    return listing;
}

// Holds the root folder as well as the task, so that setEnabled can fetch the task a second time
// through it.
struct Win32TaskScheduler::OpenedTask {
    UniqueCom<ITaskFolder> root;
    UniqueCom<IRegisteredTask> task;
};

// Looks the task up from the root with its full path, such as "\Folder\Name"; on failure it
// returns the HRESULT with the step named.
TaskResult Win32TaskScheduler::openTask(const std::string& path, OpenedTask& out) {
    if (TaskResult result = connect(); !result.ok())
        return result;
    const Bstr rootPath("\\"), taskPath(path);
    HRESULT hr = connection_->service.get()->GetFolder(rootPath.get(), out.root.put());
    if (FAILED(hr))
        return failed(hr, "ITaskService::GetFolder of \\");
    hr = out.root.get()->GetTask(taskPath.get(), out.task.put());
    if (FAILED(hr))
        return failed(hr, "ITaskFolder::GetTask of " + path);
    return {};
}

// xml is cleared first, so on any failure the caller gets an empty string.
TaskResult Win32TaskScheduler::definition(const std::string& path, std::string& xml) {
    xml.clear();
    OpenedTask opened;
    if (TaskResult result = openTask(path, opened); !result.ok())
        return result;
    Bstr text;
    const HRESULT hr = opened.task.get()->get_Xml(text.put());
    if (FAILED(hr))
        return failed(hr, "IRegisteredTask::get_Xml of " + path);
    xml = text.text();
    return {};
}

// Sets the state, then reads it back through a fresh GetTask; if the fresh read itself fails, the
// change is taken as made.
TaskResult Win32TaskScheduler::setEnabled(const std::string& path, bool enabled) {
    OpenedTask opened;
    if (TaskResult result = openTask(path, opened); !result.ok())
        return result;
    const HRESULT hr = opened.task.get()->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr))
        return failed(hr, "IRegisteredTask::put_Enabled of " + path);
    // A scheduler that takes the call and keeps the old state has not changed the task.
    VARIANT_BOOL now = enabled ? VARIANT_FALSE : VARIANT_TRUE;
    // now starts as the opposite of the request but is compared only after get_Enabled succeeded;
    // for example, a request of true that reads back VARIANT_FALSE gives the E_NOTIMPL result.
    UniqueCom<IRegisteredTask> again;
    const Bstr taskPath(path);
    if (SUCCEEDED(opened.root.get()->GetTask(taskPath.get(), again.put())) && again &&
        SUCCEEDED(again.get()->get_Enabled(&now)) && (now != VARIANT_FALSE) != enabled)
        return {static_cast<int32_t>(E_NOTIMPL),
                "the Task Scheduler took the change of " + path + " but kept the task as it was"};
    return {};
}

// Deletes through the task's own folder: splitPath turns "\A\Task" into the folder "\A" and the
// name "Task" for DeleteTask.
TaskResult Win32TaskScheduler::remove(const std::string& path) {
    TaskResult result = connect();
    if (!result.ok())
        return result;
    std::string folderPath, name;
    splitPath(path, folderPath, name);
    UniqueCom<ITaskFolder> folder;
    const Bstr folderText(folderPath), nameText(name);
    HRESULT hr = connection_->service.get()->GetFolder(folderText.get(), folder.put());
    if (FAILED(hr))
        return failed(hr, "ITaskService::GetFolder of " + folderPath);
    // The 0 is DeleteTask's reserved flags argument.
    hr = folder.get()->DeleteTask(nameText.get(), 0);
    if (FAILED(hr))
        return failed(hr, "ITaskFolder::DeleteTask of " + path);
    return {};
}

// Creates the task, or replaces an existing one of that name (TASK_CREATE_OR_UPDATE), from the XML
// text in the folder its path names; the folder is looked up, not created.
TaskResult Win32TaskScheduler::registerXml(const std::string& path, const std::string& xml) {
    TaskResult result = connect();
    if (!result.ok())
        return result;
    std::string folderPath, name;
    splitPath(path, folderPath, name);
    UniqueCom<ITaskFolder> folder;
    UniqueCom<IRegisteredTask> task;
    const Bstr folderText(folderPath), nameText(name), xmlText(xml);
    HRESULT hr = connection_->service.get()->GetFolder(folderText.get(), folder.put());
    if (FAILED(hr))
        return failed(hr, "ITaskService::GetFolder of " + folderPath);
    const Variant none;
    // The definition's own principal says whom the task runs as.
    hr =
        folder.get()->RegisterTask(nameText.get(), xmlText.get(), TASK_CREATE_OR_UPDATE, none.get(),
                                   none.get(), TASK_LOGON_NONE, none.get(), task.put());
    if (FAILED(hr))
        return failed(hr, "ITaskFolder::RegisterTask of " + path);
    return {};
}

std::string Win32TaskScheduler::currentUser() {
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return {};
    DWORD size = 0;
    // The first call, with no buffer, only reports the size needed; its failure is expected and
    // ignored.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    // The name and domain buffers hold 256 characters each; when either is too small the lookup
    // fails and the function returns an empty string.
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, user->User.Sid, name, &nameSize, domain, &domainSize, &use))
        return {};
    return toUtf8(std::wstring(domain) + L"\\" + name);
}

} // namespace keelhold
