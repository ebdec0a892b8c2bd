// What the fault sweep, the crash test and the signal tests share: copying a BBS tree as it is
// (dates and permission bits kept), a synthetic tree of any size, the real program as a child
// process that can be killed at will, and reading what a run left behind.
#pragma once

#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "tests/support/child_process.h"
#include "tests/support/host.h"
#include "tests/support/invariants.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {

// A fresh directory on a memory file system where there is one: thousands of runs, each of
// which pushes its files to the disk, would otherwise spend their time waiting for it.
class scratch_tree {
public:
    scratch_tree() {
        std::filesystem::path parent = std::filesystem::temp_directory_path();
#ifndef _WIN32  // (under Wine the name leads through drive Z:, where no lock can be taken)
        std::error_code ec;
        if (std::filesystem::is_directory("/dev/shm", ec)) parent = "/dev/shm";
#endif
        root_ = make_unique_directory(parent, "kaldero-reliability-");
    }
    ~scratch_tree() { remove_tree(root_); }
    scratch_tree(const scratch_tree&) = delete;
    scratch_tree& operator=(const scratch_tree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

private:
    std::filesystem::path root_;
};

// A copy in which every file keeps its bytes, its permission bits and its last-write time, so
// that dates recorded in CFILES.DAT still match the copy; symbolic links are copied as links.
inline void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path target = to / it->path().lexically_relative(from);
        if (it->is_symlink()) {
            fs::copy_symlink(it->path(), target);
        } else if (it->is_directory()) {
            fs::create_directories(target);
        } else if (it->is_regular_file()) {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
            fs::permissions(target, fs::status(it->path()).permissions());
            fs::last_write_time(target, fs::last_write_time(it->path()));
        }
    }
}

inline bool ends_with_tmp(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tail == ".TMP";
}

// Every file of the tree whose name ends in ".TMP" (any case), relative to the root.
inline std::vector<std::string> work_files_left(const std::filesystem::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && ends_with_tmp(entry.path().filename().string()))
            found.push_back(entry.path().lexically_relative(root).generic_string());
    }
    return found;
}

inline std::vector<std::string> log_lines_of(const std::filesystem::path& root) {
    const auto path = root / "KALDERO.LOG";
    if (!std::filesystem::exists(path)) return {};
    return split_crlf_lines(read_file(path));
}

inline bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& line : lines)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

struct generated_tree_size {
    int files = 20;
    int lines = 200;
    int records = 300;
    unsigned seed = 1;
};

// A BBS tree of the usual layout: KALDERO.CFG naming GFILES\ and SRC\, BBSUTL.C with the
// set_strings_fn statement, C files with literals that move (new texts, texts the string file
// already holds) and literals that stay, the pick list, all three exclusion lists, and a string
// file with blank records in GFILES. CR LF line ends throughout.
inline void generate_tree(const std::filesystem::path& root, const generated_tree_size& size) {
    static const char* const words[] = {"user",   "message", "board", "file",  "sysop",
                                        "chat",   "mail",    "post",  "read",  "upload",
                                        "menu",   "option",  "enter", "quit",  "access",
                                        "validate", "phone", "limit", "ratio", "network"};
    std::mt19937 rng(size.seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto sentence = [&] {
        std::string text = "The";
        for (int w = 0, n = 2 + pick(5); w < n; ++w) text += std::string(" ") + words[pick(20)];
        return text;
    };

    std::vector<std::string> stored;
    std::string strfile("\xff\xff\x64", 3);
    for (int r = 0; r < size.records; ++r) {
        std::string text;
        if (pick(25) != 0) {
            text = "Stored " + std::to_string(r) + ": " + sentence();
            stored.push_back(text);
        }
        text.resize(100, '\0');
        strfile += text;
    }
    write_file(root / "GFILES" / "MODS.STR", strfile);
    write_file(root / "KALDERO.CFG", "GFILES\\\r\nSRC\\\r\n");
    write_file(root / "STR_STRS.EXC", "Keep this text\r\n");
    write_file(root / "STR_CHRS.EXC", "~~\r\n");
    write_file(root / "STR_FUNC.EXC", "sysoplog\r\n");
    write_file(root / "SRC" / "BBSUTL.C",
               "#include \"vars.h\"\r\nvoid init(void)\r\n{\r\n"
               "  set_strings_fn(4,languagedir,\"MODS.STR\",0);\r\n}\r\n");

    std::string pick_list = "BBSUTL.C\r\n";
    for (int f = 1; f <= size.files; ++f) {
        const std::string name = "FILE" + std::to_string(f) + ".C";
        pick_list += name + "\r\n";
        std::string text = "#include \"vars.h\"\r\n\r\nvoid f" + std::to_string(f) + "(void)\r\n{\r\n";
        for (int l = 0; l < size.lines; ++l) {
            switch (pick(10)) {
                case 0: text += "  pl(\"" + sentence() + " " + std::to_string(l) + "\");\r\n"; break;
                case 1:
                    if (!stored.empty()) text += "  outstr(\"" + stored[pick(static_cast<int>(stored.size()))] + "\");\r\n";
                    break;
                case 2: text += "  npr(\"%d items\", n); pl(\"Keep this text\");\r\n"; break;
                case 3: text += "  /* pl(\"" + sentence() + "\"); */\r\n"; break;
                case 4: text += "  sysoplog(\"" + sentence() + "\");\r\n"; break;
                default: text += "  n = n + " + std::to_string(l) + ";\r\n"; break;
            }
        }
        text += "}\r\n";
        write_file(root / "SRC" / name, text);
    }
    write_file(root / "STR_FILE.LST", pick_list);
}

// Starts the program in cwd without waiting for it; its output goes nowhere. env entries
// ("NAME=value") are added to its environment. By default it is the tests' copy, which reads
// the KALDERO_TEST_* variables.
inline child_process start_kaldero(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                                   const std::vector<std::string>& env = {},
                                   const char* binary = KALDERO_HOOKED_BINARY) {
    child_options options;
    options.cwd = cwd;
    for (const auto& setting : env) {
        const std::size_t equals = setting.find('=');
        options.env[setting.substr(0, equals)] = setting.substr(equals + 1);
    }
    return child_process(binary, args, options);
}

inline child_end wait_for(child_process& child) { return child.wait(); }
inline child_end wait_for(child_process&& child) { return child.wait(); }

#ifndef _WIN32
// The same by process id, for a test that drives the process itself (waitpid, kill): the id is
// the test's to wait for.
inline pid_t spawn_kaldero(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {},
                           const char* binary = KALDERO_HOOKED_BINARY) {
    return start_kaldero(cwd, args, env, binary).release();
}
inline child_end wait_for(pid_t pid) { return child_process::adopt(pid).wait(); }
#endif

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a kill test learns before it kills: three runs to the end on copies of `base` (`run`
// runs one in the copy it is given and tells how many seconds it took, failing the test when
// the run ends otherwise than it must): the shortest of the three, as the machine may be busy
// with other tests, and what the first left behind.
struct whole_runs {
    double seconds = 0;
    tree_snapshot after;
    std::vector<std::string> converted;  // the sources under SRC/ that the run changed
};
inline whole_runs time_whole_runs(const std::filesystem::path& base, const tree_snapshot& before,
                           const std::function<double(const std::filesystem::path&)>& run) {
    whole_runs result;
    for (int attempt = 0; attempt < 3; ++attempt) {
        scratch_tree t;
        copy_tree(base, t.root());
        const double took = run(t.root());
        result.seconds = attempt == 0 ? took : std::min(result.seconds, took);
        if (attempt > 0) continue;
        result.after = take_snapshot(t.root());
        for (const auto& [name, bytes] : before.files)
            if (name.rfind("SRC/", 0) == 0 && result.after.files.at(name) != bytes) result.converted.push_back(name);
    }
    EXPECT_FALSE(result.converted.empty()) << "a whole run converted nothing";
    return result;
}

inline std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "\n  " + line;
    return text;
}

// After a kill: the tree is sound; the next run (`next_run` gives its exit code and output)
// ends with `exit_code`, and leaves the tree sound as a completed run does, with every source a
// whole run converts converted. Each failure is a test failure; true when any check failed.
inline bool broken_after_kill(const tree_snapshot& before, const std::filesystem::path& root,
                              const invariant_options& options, const std::vector<std::string>& converted,
                              int exit_code, const std::function<std::pair<int, std::string>()>& next_run) {
    const auto after_kill = check_invariants(before, root, options);
    EXPECT_TRUE(after_kill.empty()) << "after the kill:" << joined_lines(after_kill);
    const auto [next_exit, next_out] = next_run();
    EXPECT_EQ(next_exit, exit_code) << next_out;
    invariant_options completed = options;
    completed.run_completed = true;
    const auto after_next = check_invariants(before, root, completed);
    EXPECT_TRUE(after_next.empty()) << "after the next run:" << joined_lines(after_next);
    const tree_snapshot now = take_snapshot(root);
    bool unconverted = false;
    for (const auto& name : converted) {
        EXPECT_NE(now.files.at(name), before.files.at(name)) << name << " was never converted";
        unconverted = unconverted || now.files.at(name) == before.files.at(name);
    }
    return !after_kill.empty() || !after_next.empty() || next_exit != exit_code || unconverted;
}

}  // namespace kaldero::testing
