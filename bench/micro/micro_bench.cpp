// The costs per literal, per line and per message that decide how a run scales with its tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/run_settings.h"
#include "convert/string_store.h"
#include "driver/run_sequence.h"
#include "platform/terminal.h"
#include "common/text_files.h"
#include "screen/message_log.h"
#include "screen/status_screen.h"
#include "strfile/strfile.h"
#include "convert/exclusion_files.h"
#include "driver/run_value.h"
#include "text/candidate_filter.h"

namespace {

using namespace kaldero;

void write_bytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// MODS.STR with `records` records of 100 bytes, none equal to a benchmark's new texts.
std::string string_file(int records) {
    std::string bytes = "\xFF\xFF\x64";
    for (int i = 1; i <= records; ++i) {
        std::string text = "Stored record number " + std::to_string(i);
        text.resize(100, '\0');
        bytes += text;
    }
    return bytes;
}

// A fresh program state in a temporary directory, with the program's plain lines (standard
// output) sent nowhere while it lasts.
class quiet_run {
public:
    quiet_run() {
        char pattern[] = "/tmp/kaldero-micro-XXXXXX";
        dir_ = mkdtemp(pattern);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        std::fflush(stdout);
        saved_stdout_ = dup(STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
        platform::terminal::reset_for_tests();
    }
    ~quiet_run() {
        platform::terminal::refresh(true);
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    run_value value;

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
    int saved_stdout_ = -1;
};

void open_string_file(int records, run_value& value) {
    write_bytes("MODS.STR", string_file(records));
    value.settings.strfile_number = 4;
    strfile_open(value.strfiles, 4, nullptr, "MODS.STR", 1);
    value.strings = string_index{};
}

// 2,000 new texts stored against a string file of range(0) records: the index is built once,
// then every text costs one lookup and one record write.
void BM_StoreNewLiterals(benchmark::State& state) {
    quiet_run run;
    const int records = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        open_string_file(records, run.value);
        state.ResumeTiming();
        for (int i = 0; i < 2000; ++i)
            benchmark::DoNotOptimize(store_string(run.value.pass, "A new text for the board " + std::to_string(i)));
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_StoreNewLiterals)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

// Building the store's index: every record read from one pass over the file...
void BM_IndexBuild(benchmark::State& state) {
    quiet_run run;
    open_string_file(static_cast<int>(state.range(0)), run.value);
    for (auto _ : state) {
        run.value.strings = string_index{};
        benchmark::DoNotOptimize(find_duplicate(run.value.pass, "Not stored anywhere"));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IndexBuild)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

// ...against reading the records one by one, one open of the file each.
void BM_RecordByRecord(benchmark::State& state) {
    quiet_run run;
    open_string_file(static_cast<int>(state.range(0)), run.value);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int m = 1; m <= strfile_count(run.value.strfiles, 4); ++m)
            bytes += strfile_read(run.value.strfiles, 4, m).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RecordByRecord)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

// One literal judged against three exclusion lists of 50 lines that do not match.
void BM_ExclusionLists(benchmark::State& state) {
    quiet_run run;
    std::string strs, chrs, func;
    for (int i = 0; i < 50; ++i) {
        strs += "Never matching text " + std::to_string(i) + "\r\n";
        chrs += "~never" + std::to_string(i) + "~\r\n";
        func += "nomatchfn" + std::string(1 + i / 26, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    write_bytes("STR_STRS.EXC", strs);
    write_bytes("STR_CHRS.EXC", chrs);
    write_bytes("STR_FUNC.EXC", func);
    const exclusion_lists lists{read_exclusion_list(platform::host_disk(), "STR_STRS.EXC"), read_exclusion_list(platform::host_disk(), "STR_CHRS.EXC"),
                                read_exclusion_list(platform::host_disk(), "STR_FUNC.EXC")};
    for (auto _ : state)
        benchmark::DoNotOptimize(is_candidate(3, "  outstr(", "Sysop chat is open now", ");", lists, {}));
}
BENCHMARK(BM_ExclusionLists);

// A message for the window and the log: formatting, the log line, the window redrawn.
void BM_LogMessage(benchmark::State& state) {
    quiet_run run;
    int record = 0;
    for (auto _ : state) log_note(run.value.log, "Dup @%-4d \"%s", ++record, "Press any key\"");
}
BENCHMARK(BM_LogMessage);

// The per-line status fields of the conversion pass.
void BM_LineStatus(benchmark::State& state) {
    quiet_run run;
    int line = 0;
    for (auto _ : state) {
        status_show_detecting(run.value.screen);
        status_show_line_counter(run.value.screen, ++line % 10000, 9999);
        status_show_comments(run.value.screen, false);
    }
}
BENCHMARK(BM_LineStatus);

// Reading a 500-line C file (CR LF) as the pass reads it.
void BM_ReadLines(benchmark::State& state) {
    quiet_run run;
    std::string source;
    for (int i = 0; i < 500; ++i)
        source += i % 5 == 0 ? "  outstr(\"Enter your choice, sysop\");\r\n"
                             : "  x" + std::to_string(i) + " = y + 1;  /* plain code */\r\n";
    write_bytes("TEST.C", source);
    std::string line;
    for (auto _ : state) {
        auto reader = text_reader::open(platform::host_disk(), "TEST.C");
        int lines = 0;
        while (reader->read_line(line, 254)) ++lines;
        reader->close();
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ReadLines);

}  // namespace
