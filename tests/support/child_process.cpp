/*
 * Runs another program with a chosen environment, directory and output targets, and gathers its
 * output and the way it ended. The constructor starts the child, and wait() collects the result
 * once and hands back the same one on later calls. Windows and Linux have separate implementations
 * behind the same class: on Windows two threads drain the pipes from the start, on Linux wait()
 * drains them itself. The waited flag keeps a child from being signalled or collected after its
 * end was taken. A child still running when its object is destroyed is killed and waited for.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <thread>
#else
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace kaldero::testing {

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& text) {
    // A length of zero makes MultiByteToWideChar fail, so empty text is answered here. The first
    // call below only measures; the explicit length keeps a terminating zero out of the result.
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// One argument as the C runtime's parser reads it back: quoted when it has to be, backslashes
// doubled only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        // Doubled for the backslashes themselves, plus one to escape the quote: one backslash
        // before a quote becomes three. Before any other character they stand for themselves.
        if (arg[i] == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        line += arg[i];
    }
    line += L'"';
}

std::wstring upper(std::wstring name) {
    for (auto& c : name) c = static_cast<wchar_t>(std::towupper(c));
    return name;
}

// This process's environment with the changes, as CreateProcessW takes it: sorted by name
// without regard to case, each "NAME=value" ended by a zero, and one more zero at the end.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
    // The upper-cased key gives both the sorting and the matching, so a change to "Path" replaces
    // an inherited "PATH", while the value keeps the spelling it was set with.
    std::map<std::wstring, std::wstring> by_name;  // upper-cased name -> "Name=value"
    if (wchar_t* all = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = all; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring setting = entry;
            // Names of drives' directories ("=C:=C:\...") start with '='.
            const std::size_t equals = setting.find(L'=', 1);
            if (equals == std::wstring::npos) continue;
            by_name[upper(setting.substr(0, equals))] = setting;
        }
        FreeEnvironmentStringsW(all);
    }
    for (const auto& [name, value] : changes) {
        const std::wstring wide = widen(name);
        // A change without a value removes the variable from the child's environment.
        if (value) by_name[upper(wide)] = wide + L"=" + widen(*value);
        else by_name.erase(upper(wide));
    }
    std::wstring block;
    for (const auto& [name, setting] : by_name) block += setting + L'\0';
    block += L'\0';
    return block;
}

// The exit code a killed child is given, which no program of ours ends with.
constexpr UINT killed_code = 0xDEAD;

// Handles made inheritable for one child are closed again before another child can start, so
// that no child holds the pipe of another open.
std::mutex starting;

}  // namespace

// The reader threads append to end through plain pointers, so the state has to stay at one
// address; it is held by pointer, and moving a child_process leaves it in place.
struct child_process::state {
    PROCESS_INFORMATION process{};
    bool started = false;
    bool waited = false;
    // Set when TerminateProcess succeeds; wait() still checks the exit code before reporting the
    // child as killed.
    bool killed = false;
    child_end end;
    std::thread readers[2];
};

child_process::child_process(const std::string& program, const std::vector<std::string>& args,
                             const child_options& options)
    : state_(std::make_unique<state>()) {
    std::wstring command_line;
    append_quoted(command_line, widen(program));
    for (const auto& arg : args) {
        command_line += L' ';
        append_quoted(command_line, widen(arg));
    }
    std::wstring environment = environment_block(options.env);
    const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();

    // Held to the end of the constructor, by which time the inheritable handles made here have
    // been closed.
    std::lock_guard<std::mutex> hold(starting);
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
    HANDLE read_ends[2] = {nullptr, nullptr};
    // An output with neither file nor pipe goes to the null device, and so does one whose file
    // could not be created.
    HANDLE write_ends[2] = {null_device, null_device};
    HANDLE files[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        const std::filesystem::path& file = i == 0 ? options.out_file : options.err_file;
        if (file.empty()) continue;
        files[i] = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (files[i] != INVALID_HANDLE_VALUE) write_ends[i] = files[i];
    }
    // The pipes take the place of any files named above; those are still created, and closed
    // further down.
    if (options.keep_output) {
        for (int i = 0; i < 2; ++i) {
            CreatePipe(&read_ends[i], &write_ends[i], &inherited, 0);
            // Only the write end is for the child. If it inherited the read end as well, it would
            // hold its own pipe open and not notice this side closing it.
            SetHandleInformation(read_ends[i], HANDLE_FLAG_INHERIT, 0);
        }
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_device;
    startup.hStdOutput = write_ends[0];
    startup.hStdError = write_ends[1];
    // With no application name, the program is taken from the command line, which CreateProcessW
    // may alter and so needs as a writable buffer.
    state_->started =
        CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       environment.data(), cwd.empty() ? nullptr : cwd.c_str(), &startup,
                       &state_->process) != 0;
    if (options.keep_output) {
        for (int i = 0; i < 2; ++i) {
            // Without this the reader would not see the end of the output, as this process would
            // itself still hold a write end. After a failed start it lets the readers finish at
            // once.
            CloseHandle(write_ends[i]);
            std::string* into = i == 0 ? &state_->end.out : &state_->end.err;
            state_->readers[i] = std::thread([pipe = read_ends[i], into] {
                char buffer[65536];
                DWORD n = 0;
                while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
                CloseHandle(pipe);
            });
        }
    }
    for (HANDLE file : files)
        if (file != nullptr && file != INVALID_HANDLE_VALUE) CloseHandle(file);
    CloseHandle(null_device);
}

child_process::~child_process() {
    if (!state_) return;
    if (state_->started && !state_->waited) {
        kill();
        wait();
    }
    // wait() does not join the readers of a child that never started, and destroying a joinable
    // thread ends the whole program.
    for (auto& reader : state_->readers)
        if (reader.joinable()) reader.join();
    if (state_->started) {
        CloseHandle(state_->process.hProcess);
        CloseHandle(state_->process.hThread);
    }
}

bool child_process::started() const { return state_->started; }

int child_process::pid() const { return static_cast<int>(state_->process.dwProcessId); }

void child_process::kill() {
    if (!state_->started || state_->waited) return;
    // A process that has ended keeps its own exit code (Wine lets the call succeed anyway):
    // killed is only the one that ends with this code.
    if (WaitForSingleObject(state_->process.hProcess, 0) == WAIT_OBJECT_0) return;
    if (TerminateProcess(state_->process.hProcess, killed_code)) state_->killed = true;
}

const child_end& child_process::wait() {
    if (!state_->waited && state_->started) {
        state_->waited = true;
        WaitForSingleObject(state_->process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(state_->process.hProcess, &code);
        // A reader finishes when the last write end is closed, so the output is complete only
        // after the join; a grandchild that inherited the pipe delays it.
        for (auto& reader : state_->readers)
            if (reader.joinable()) reader.join();
        // Both are needed: a child that ended by itself with 3 just before the kill reports exit
        // code 3, not killed.
        state_->end.killed = state_->killed && code == killed_code;
        state_->end.exit_code = state_->end.killed ? -1 : static_cast<int>(code);
    }
    return state_->end;
}

#else

struct child_process::state {
    pid_t pid = -1;
    int pipes[2] = {-1, -1};  // with keep_output: the read ends of standard output and error
    bool waited = false;
    bool killed = false;
    child_end end;
};

child_process::child_process(const std::string& program, const std::vector<std::string>& args,
                             const child_options& options)
    : state_(std::make_unique<state>()) {
    // Everything the child needs is made before the fork: between fork and exec it only calls
    // what is safe there.
    std::vector<std::string> copies{program};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string setting = *e;
        const std::string name = setting.substr(0, setting.find('='));
        // Every variable named in the changes is left out here, and those with a value are added
        // back below, so no name appears twice on account of a change.
        if (options.env.count(name) == 0) settings.push_back(setting);
    }
    for (const auto& [name, value] : options.env)
        if (value) settings.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (auto& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    const std::string cwd = options.cwd.string();

    const std::string out_file = options.out_file.string();
    const std::string err_file = options.err_file.string();
    const bool search_path = program.find('/') == std::string::npos;

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // Close-on-exec keeps both pipes out of other children started meanwhile. The copies made by
    // dup2 do not carry the flag, so this child's outputs survive its exec.
    if (options.keep_output && (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)) return;
    const pid_t pid = fork();
    if (pid == 0) {
        // Comes before the files are opened and the program is run, so relative paths for these
        // are taken from the new directory. This failure, like a failed exec, shows as exit code
        // 127, with started() still true.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // Out of the bounding set, the capabilities are not given back when root execs.
        if (options.bound_by_permissions)
            for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && geteuid() == 0) _exit(126);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(options.keep_output ? out_pipe[1] : null_fd, 1);
        dup2(options.keep_output ? err_pipe[1] : null_fd, 2);
        const int flags = O_WRONLY | O_CREAT | O_TRUNC;
        // Done after the pipes are in place, so a named file wins over keep_output, and nothing is
        // gathered for that output.
        if (!out_file.empty()) dup2(open(out_file.c_str(), flags, 0600), 1);
        if (!err_file.empty()) dup2(open(err_file.c_str(), flags, 0600), 2);
        if (search_path) execvpe(argv[0], argv.data(), envp.data());
        else execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (options.keep_output) {
        // The parent's copies must go, or wait() would never see the pipes end.
        close(out_pipe[1]);
        close(err_pipe[1]);
        state_->pipes[0] = out_pipe[0];
        state_->pipes[1] = err_pipe[0];
    }
    state_->pid = pid;  // -1 when the fork failed: the pipes are closed with the object
}

child_process::~child_process() {
    if (!state_) return;
    // kill() must come before wait(), which would otherwise block until the child ended by itself.
    if (state_->pid > 0 && !state_->waited) {
        kill();
        wait();
    }
    for (int fd : state_->pipes)
        if (fd >= 0) close(fd);
}

bool child_process::started() const { return state_->pid > 0; }

void child_process::kill() {
    // Once the child has been waited for, its pid may belong to another process, so no signal is
    // sent.
    if (state_->pid > 0 && !state_->waited) ::kill(state_->pid, SIGKILL);
}

void child_process::send(int signal) {
    if (state_->pid > 0 && !state_->waited) ::kill(state_->pid, signal);
}

int child_process::pid() const { return state_->pid; }

// Hands the child to the caller: this object no longer kills or waits for it, and wait() returns
// at once. Any pipes stay here and are closed with the object.
int child_process::release() {
    const pid_t pid = state_->pid;
    state_->pid = -1;
    return pid;
}

// Takes over a pid without pipes, so wait() gathers no output. The pid has to be a child of this
// process for waitpid to collect it.
child_process child_process::adopt(int pid) {
    child_process child;
    child.state_ = std::make_unique<state>();
    child.state_->pid = pid;
    return child;
}

const child_end& child_process::wait() {
    if (state_->waited || state_->pid <= 0) return state_->end;
    state_->waited = true;
    pollfd fds[2] = {{state_->pipes[0], POLLIN, 0}, {state_->pipes[1], POLLIN, 0}};
    // The constructor keeps either both pipes or neither, so checking one is enough.
    int open_count = fds[0].fd >= 0 ? 2 : 0;
    char buffer[65536];
    // Both pipes are drained together and before waitpid: a child blocked on a full pipe would
    // never end.
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // A negative descriptor is skipped by poll, and the -1 in the state keeps the
                // destructor from closing it a second time.
                state_->pipes[i] = fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? state_->end.out : state_->end.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    while (waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) state_->end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        state_->end.signal = WTERMSIG(status);
        // Any SIGKILL counts, whether it came from kill(), send() or outside; exit_code is left at
        // its initial value.
        state_->end.killed = state_->end.signal == SIGKILL;
    }
    return state_->end;
}

#endif

// Defaulted here because deleting a state needs its complete type. The object moved from holds no
// state, which the destructor allows for but the other methods do not.
child_process::child_process(child_process&&) noexcept = default;
child_process& child_process::operator=(child_process&&) noexcept = default;

}  // namespace kaldero::testing
