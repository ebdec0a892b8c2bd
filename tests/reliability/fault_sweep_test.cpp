// Every file operation of whole runs, failed in turn: after each run the tree must still be
// sound, and a failure that mattered must have been reported.
//
// Each workload runs once without a fault, which gives the number of calls of every kind of
// operation and the outcome a run must have when nothing goes wrong. Then the n-th call of each
// kind is failed (once, and from then on), with ENOSPC, EACCES, EIO and, for writes, a short
// write; the directory locks also with ENOLCK, which a run notes and goes on past (the note is
// the one line its log may add). After every run:
//  - the tree holds the invariants of tests/support/invariants.h, and no file is left that
//    neither the tree before nor the fault-free outcome holds (work files included);
//  - a run that exits 0 has the fault-free outcome: the same files with the same bytes (the
//    dates in CFILES.DAT compared against the files' own dates) and the same log;
//  - a run that exits otherwise leaves CFILES.DAT as it was and says "ERROR! ..." in the log.
// The log is the one thing a failure may cost silently: a message that cannot be appended to
// KALDERO.LOG is dropped and the run goes on (there is nowhere left to report it). So when the
// failed calls are the log's own (file creation or writes), lines may be missing from the log:
// a run that exits 0 then has a log whose lines are the fault-free log's in order with some left
// out, and a failed run may lack its ERROR line only when the log lost its closing line too. A
// write cut short leaves part of its line, which no later line continues.
// A failed removal may leave its work file behind; it is the one kind that may.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/support/failing_disk.h"
#include "tests/support/fresh_run.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/invariants.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

constexpr file_op all_ops[] = {file_op::open,   file_op::create, file_op::read, file_op::write,
                               file_op::seek,   file_op::flush,  file_op::rename,
                               file_op::link,   file_op::remove, file_op::close,
                               file_op::lock,   file_op::chmod,  file_op::chown,
                               file_op::stat,   file_op::resolve, file_op::list};

struct fault_kind {
    const char* name;
    int error;
    failure how;
};

constexpr fault_kind fault_kinds[] = {
    {"ENOSPC", ENOSPC, failure::error},
    {"EACCES", EACCES, failure::error},
    {"EIO", EIO, failure::error},
    {"short write", ENOSPC, failure::short_write},
    // A file system that cannot lock (the run notes it and goes on); swept for locks alone.
    {"ENOLCK", ENOLCK, failure::error},
};

// The note of a directory that could not be locked: the one line such a run adds to its log.
bool is_lock_note(const std::string& line) {
    return line.find("cannot be locked; a second run at the same time is not kept out.") != std::string::npos;
}

struct run_outcome {
    int exit_code = -1;
    bool fired = false;
    long calls[static_cast<int>(file_op::count_)] = {};
};

// One whole run in this process, in the tree at root, on a failing disk, with the clock fixed
// so that two runs of the same tree write the same bytes.
run_outcome run_in_process(const fs::path& root, const std::vector<std::string>& args,
                           const std::optional<fault_plan>& fault) {
    scoped_cwd cwd(root);
    quiet_stdout quiet;
    platform::set_fake_clock(14 * 3600 + 5 * 60 + 9.2, platform::local_date{1994, 1, 20});
    failing_disk disk;
    if (fault) disk.arm(*fault);
    std::vector<std::string> words{"kaldero"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    run_outcome outcome;
    outcome.exit_code = kaldero_main(static_cast<int>(words.size()), argv.data(), disk);
    outcome.fired = disk.fired();
    for (file_op op : all_ops) outcome.calls[static_cast<int>(op)] = disk.calls(op);
    // Open handles (the log, string files) must not outlive the tree.
    platform_afresh();
    platform::set_fake_clock(std::nullopt);
    return outcome;
}

// CFILES.DAT with each date that equals its file's own last-write date replaced by a mark:
// converted files get the date of the moment they were written, which differs between runs.
std::string comparable_database(const fs::path& root, const std::string& text) {
    scoped_cwd cwd(root);
    std::string out;
    for (const std::string& line : split_crlf_lines(text)) {
        unsigned m, d, y, h, mi, s;
        char name[512];
        if (std::sscanf(line.c_str(), "%u/%u/%u %u:%u:%u %511s", &m, &d, &y, &h, &mi, &s, name) == 7) {
            auto source = platform::file::open(std::string("SRC\\") + name, platform::open_mode::read);
            auto on_disk = source ? source->last_write() : std::nullopt;
            if (on_disk && on_disk->month == m && on_disk->day == d && on_disk->year == y &&
                on_disk->hour == h && on_disk->minute == mi && on_disk->two_seconds == s) {
                out += std::string("<its own date> ") + name + "\n";
                continue;
            }
        }
        out += line + "\n";
    }
    return out;
}

struct tree_outcome {
    std::map<std::string, std::string> files;  // without the log; CFILES.DAT comparable
    std::map<std::string, unsigned> modes;
    std::vector<std::string> log;
};

tree_outcome outcome_of(const fs::path& root) {
    tree_snapshot snap = take_snapshot(root);
    tree_outcome out;
    out.log = log_lines_of(root);
    snap.files.erase("KALDERO.LOG");
    snap.modes.erase("KALDERO.LOG");
    if (auto db = snap.files.find("CFILES.DAT"); db != snap.files.end())
        db->second = comparable_database(root, db->second);
    out.files = std::move(snap.files);
    out.modes = std::move(snap.modes);
    return out;
}

bool is_subsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t at = 0;
    for (const auto& line : whole)
        if (at < part.size() && part[at] == line) ++at;
    return at == part.size();
}

const std::string closing_line(74, '=');

struct workload {
    std::string name;
    std::vector<std::string> args;
    // Builds the tree the workload starts from.
    std::function<void(const fs::path&)> prepare;
};

struct sweep_figures {
    long runs = 0;
    long fired = 0;
    long failed_runs = 0;
    long log_exemptions = 0;
    long broken = 0;
};

// The sample tree (duplicates, a blank record, all three exclusion lists) with a CFILES.DAT
// written by /I, so that an /A run converts every file of the pick list.
void prepare_sample(const fs::path& root) {
    copy_tree(fs::path(KALDERO_SOURCE_DIR) / "sample", root);
    ASSERT_EQ(run_in_process(root, {"/I"}, std::nullopt).exit_code, 0);
    fs::remove(root / "KALDERO.LOG");
}

void set_old_date(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
}

// A tree that was converted once, then edited: two files (one of them spelled in lower case on
// disk) gained lines with new texts and with texts the string file holds, and the working string
// file ends in a blank record, so that an /F run converts those two files alone.
void prepare_edited(const fs::path& root) {
    prepare_sample(root);
    ASSERT_EQ(run_in_process(root, {"/A"}, std::nullopt).exit_code, 0);
    fs::remove(root / "KALDERO.LOG");
    for (const char* name : {"SRC/NEWUSER.C", "SRC/chat.c"}) {
        std::string text = read_file(root / name);
        text += "\r\nvoid added(void)\r\n{\r\n  pl(\"A text added after the first run\");\r\n"
                "  pl(\"Thank you for calling\"); pl(\"Another new text\");\r\n}\r\n";
        write_file(root / name, text);
        set_old_date(root / name);
    }
    std::string strfile = read_file(root / "MODS.STR");
    strfile += std::string(static_cast<unsigned char>(strfile[2]), '\0');
    write_file(root / "MODS.STR", strfile);
}

// The edited tree with a reference to a record that does not exist, for the report.
// Where the links planted in a tree lead: a directory outside every tree (the invariants see
// that no run makes a file there).
const fs::path& victim_directory() {
    static scratch_tree victims;
    return victims.root();
}

// The sample tree with links, leading to names not yet taken, planted at the names the run
// creates: the work files (one spelled in lower case), CFILES.TMP, the string file's work copy
// and a backup.
void prepare_planted_links(const fs::path& root) {
#ifdef _WIN32
    GTEST_SKIP() << "needs symbolic links, which a Windows test program may not make";
#endif
    prepare_sample(root);
    for (const char* name : {"SRC/NEWUSER.TMP", "SRC/chat.tmp", "CFILES.TMP", "MODS.TMP", "SRC/SYSOPF.ORG"})
        fs::create_symlink(victim_directory() / fs::path(name).filename(), root / name);
}

void prepare_report(const fs::path& root) {
    prepare_edited(root);
    std::string text = read_file(root / "SRC/SYSOPF.C");
    text += "void lost(void) { pl(get_stringx(4,999)); }\r\n";
    write_file(root / "SRC/SYSOPF.C", text);
}

// n = 1 to 49 always; above that, when there are many calls, evenly spread points up to the
// last call, so that the sweep stays within its time.
std::vector<long> points_for(long calls, long most) {
    std::vector<long> points;
    for (long n = 1; n <= calls && n < 50; ++n) points.push_back(n);
    if (calls < 50) return points;
    const long remaining = calls - 49;
    const long room = std::max<long>(1, most - 49);
    if (remaining <= room) {
        for (long n = 50; n <= calls; ++n) points.push_back(n);
    } else {
        for (long k = 1; k <= room; ++k) points.push_back(49 + (remaining * k + room - 1) / room);
    }
    return points;
}

std::string describe(const workload& w, file_op op, long n, const fault_kind& kind, bool later) {
    std::ostringstream text;
    text << "KALDERO " ;
    for (const auto& a : w.args) text << a << ' ';
    text << "with " << op_name(op) << " #" << n << (later ? " and every later one" : " alone")
         << " failing (" << kind.name << ")";
    return text.str();
}

std::string first_difference(const std::vector<std::string>& now,
                             const std::vector<std::string>& expected) {
    std::size_t i = 0;
    while (i < now.size() && i < expected.size() && now[i] == expected[i]) ++i;
    return ": line " + std::to_string(i + 1) + " is \"" + (i < now.size() ? now[i] : "(none)") +
           "\" instead of \"" + (i < expected.size() ? expected[i] : "(none)") + "\"";
}

std::string differing_files(const std::map<std::string, std::string>& a,
                            const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [name, bytes] : a) {
        auto other = b.find(name);
        if (other == b.end()) names += " " + name + " (extra)";
        else if (other->second != bytes) names += " " + name;
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) names += " " + name + " (missing)";
    return names;
}

std::map<std::string, std::string> files_but_reports(const fs::path& root) {
    std::map<std::string, std::string> files = take_snapshot(root).files;
    files.erase("KALDERO.LOG");
    files.erase("KALDERO.DIF");
    return files;
}

std::vector<std::string> judge_run(const tree_snapshot& before, const fs::path& root,
                                   const run_outcome& run, const tree_outcome& reference,
                                   file_op op, failure how, sweep_figures& figures) {
    std::vector<std::string> broken;
    invariant_options options;
    options.strfile_before_path =
        before.files.count("MODS.STR") ? "MODS.STR" : "GFILES/MODS.STR";
    options.run_completed = true;
    for (auto& line : check_invariants(before, root, options)) broken.push_back(line);

    tree_outcome now = outcome_of(root);
    if (op == file_op::lock) std::erase_if(now.log, is_lock_note);
    // The log's own open looks at the file it opened.
    const bool log_may_lose_lines = op == file_op::create || op == file_op::write || op == file_op::stat;
    // A work file whose look before its removal failed stays, as one whose removal failed; the
    // record of work files in flight then stays with it.
    const bool may_leave_work_files = op == file_op::remove || op == file_op::stat;
    const bool cut_lines_possible = how == failure::short_write;
    for (const auto& [name, bytes] : now.files) {
        if (before.files.count(name) || reference.files.count(name)) continue;
        if (may_leave_work_files && (ends_with_tmp(name) || name == platform::work_record_name)) continue;
        broken.push_back(name + ": left behind");
    }

    if (run.exit_code == 0) {
        if (now.files != reference.files)
            broken.push_back("exit 0, but files differ from a run without the fault:" +
                             differing_files(now.files, reference.files));
        if (now.modes != reference.modes) broken.push_back("exit 0, but permission bits differ from a run without the fault");
        if (now.log != reference.log) {
            // A short write to the log leaves part of a line, on a line of its own: the next
            // message starts on the next line, never glued to the part.
            std::vector<std::string> whole_lines;
            bool glued = false;
            for (const auto& line : now.log) {
                if (!cut_lines_possible ||
                    std::find(reference.log.begin(), reference.log.end(), line) != reference.log.end())
                    whole_lines.push_back(line);
                else if (std::none_of(reference.log.begin(), reference.log.end(),
                                      [&](const std::string& whole) { return whole.starts_with(line); }))
                    glued = true;
            }
            if (glued) broken.push_back("exit 0, but a log line is not a whole line nor part of one");
            if (!log_may_lose_lines || !is_subsequence(whole_lines, reference.log)) {
                broken.push_back("exit 0, but the log differs from a run without the fault" +
                                 first_difference(now.log, reference.log));
            } else {
                ++figures.log_exemptions;
            }
        }
        return broken;
    }

    ++figures.failed_runs;
    if (!run.fired) broken.push_back("exit " + std::to_string(run.exit_code) + " without a fault");
    auto db_before = before.files.find("CFILES.DAT");
    auto db_now = take_snapshot(root).files;
    if (db_before != before.files.end() &&
        (!db_now.count("CFILES.DAT") || db_now["CFILES.DAT"] != db_before->second))
        broken.push_back("exit " + std::to_string(run.exit_code) + ", but CFILES.DAT was rewritten");
    if (!has_line_starting(now.log, "ERROR!")) {
        const bool log_lost_its_end = now.log.empty() || now.log.back() != closing_line;
        if (log_may_lose_lines && log_lost_its_end) {
            ++figures.log_exemptions;
        } else {
            broken.push_back("exit " + std::to_string(run.exit_code) + " without an ERROR line in the log");
        }
    }
    return broken;
}

void PrintTo(const workload& w, std::ostream* out) { *out << w.name; }

class fault_sweep : public ::testing::TestWithParam<workload> {};

TEST_P(fault_sweep, every_failed_operation_leaves_a_sound_tree_and_is_reported) {
    const workload& w = GetParam();
    scratch_tree base;
    w.prepare(base.root());
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    const tree_snapshot before = take_snapshot(base.root());

    // Without a fault: the outcome every harmless fault must give, and the calls to sweep over.
    run_outcome clean;
    tree_outcome reference;
    {
        scratch_tree t;
        copy_tree(base.root(), t.root());
        clean = run_in_process(t.root(), w.args, std::nullopt);
        ASSERT_EQ(clean.exit_code, 0) << "the workload itself must succeed";
        reference = outcome_of(t.root());
        ASSERT_TRUE(check_invariants(before, t.root(), {.strfile_before_path =
                        before.files.count("MODS.STR") ? "MODS.STR" : "GFILES/MODS.STR"}).empty());
        ASSERT_TRUE(work_files_left(t.root()).empty());
    }
    {
        // The n-th call must be the same call in every run.
        scratch_tree t;
        copy_tree(base.root(), t.root());
        const run_outcome again = run_in_process(t.root(), w.args, std::nullopt);
        for (file_op op : all_ops)
            ASSERT_EQ(again.calls[static_cast<int>(op)], clean.calls[static_cast<int>(op)]) << op_name(op);
    }

    const bool previews = std::find(w.args.begin(), w.args.end(), "/P") != w.args.end();
    const std::map<std::string, std::string> unchanged = files_but_reports(base.root());

    sweep_figures figures;
    std::vector<std::string> reports;
    const auto started = std::chrono::steady_clock::now();
    for (file_op op : all_ops) {
        const long calls = clean.calls[static_cast<int>(op)];
        for (long n : points_for(calls, 160)) {
            for (const fault_kind& kind : fault_kinds) {
                if (kind.how == failure::short_write && op != file_op::write) continue;
                if (kind.error == ENOLCK && op != file_op::lock) continue;
                for (bool later : {false, true}) {
                    scratch_tree t;
                    copy_tree(base.root(), t.root());
                    const run_outcome run =
                        run_in_process(t.root(), w.args, fault_plan{op, n, kind.error, kind.how, later});
                    ++figures.runs;
                    if (run.fired) ++figures.fired;
                    auto broken = judge_run(before, t.root(), run, reference, op, kind.how, figures);
                    if (previews) {
                        // However it ends, a preview leaves every file but its log and report.
                        const std::string changed = differing_files(files_but_reports(t.root()), unchanged);
                        if (!changed.empty()) broken.push_back("a preview changed the tree:" + changed);
                    }
                    if (broken.empty()) continue;
                    ++figures.broken;
                    if (reports.size() < 60) {
                        std::string text = describe(w, op, n, kind, later) + " -> exit " +
                                           std::to_string(run.exit_code) + ":";
                        for (const auto& b : broken) text += " | " + b;
                        reports.push_back(text);
                    }
                }
            }
        }
    }

    std::ostringstream calls_text;
    for (file_op op : all_ops) calls_text << ' ' << op_name(op) << '=' << clean.calls[static_cast<int>(op)];
    std::cout << "fault sweep " << w.name << ": " << figures.runs << " runs, " << figures.fired
              << " faults fired, " << figures.failed_runs << " runs ended with an error, "
              << figures.log_exemptions << " lost only log lines, " << figures.broken
              << " broken (calls:" << calls_text.str() << "; " << seconds_since(started) << " s)\n";
    for (const auto& r : reports) ADD_FAILURE() << r;
    EXPECT_EQ(figures.broken, 0);
}

INSTANTIATE_TEST_SUITE_P(
    runs, fault_sweep,
    ::testing::Values(workload{"all_files", {"/A"}, prepare_sample},
                      workload{"edited_files", {"/F"}, prepare_edited},
                      workload{"preview_all", {"/P", "/A"}, prepare_sample},
                      workload{"preview_edited", {"/P", "/F"}, prepare_edited},
                      workload{"initialize", {"/I"}, prepare_sample},
                      workload{"report_all", {"/R", "/A"}, prepare_report},
                      workload{"planted_links", {"/A"}, prepare_planted_links}),
    [](const ::testing::TestParamInfo<workload>& info) { return info.param.name; });

}  // namespace
}  // namespace kaldero::testing
