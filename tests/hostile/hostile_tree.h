// A copy of the sample BBS tree, initialised and staged, for runs of the real program on
// hostile files.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "tests/support/failing_disk.h"
#include "tests/support/fresh_run.h"
#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_patterns.h"

namespace kaldero::testing {

class hostile_tree : public ::testing::Test {
protected:
    void SetUp() override {
        copy_directory(std::filesystem::path(KALDERO_SOURCE_DIR) / "sample", tree.root());
        // The working copy of the string file is already in place, so every run backs it up.
        tree.write("MODS.STR", tree.read("GFILES/MODS.STR"));
        auto init = run({"/I"});
        ASSERT_EQ(init.exit_code, 0) << init.out;
    }

    program_result run(const std::vector<std::string>& args) { return run_kaldero(tree.root(), args); }

    // A run on `args` that must end by itself, without breaking what no run may break.
    program_result run_keeping_invariants(const std::vector<std::string>& args) {
        const tree_snapshot before = take_snapshot(tree.root());
        program_result result = run(args);
        EXPECT_EQ(result.signal, 0) << "killed by signal " << result.signal << "\n" << result.err;
        for (const std::string& broken : check_invariants(before, tree.root())) ADD_FAILURE() << broken;
        return result;
    }

    std::string log() const { return tree.exists("KALDERO.LOG") ? tree.read("KALDERO.LOG") : std::string(); }

    // The file with the header line and every call's record number blotted out, so that a test
    // can state the whole expected text.
    static std::string without_numbers(const std::string& bytes) {
        std::string text = replace_matches(bytes, "get_stringx(4,@)", "CALL");
        const text_span header = find_match(text, "/*** Compiled by KALDERO v%***/");
        if (header.begin == 0) text.replace(0, header.end, "HEADER");
        return text;
    }

    static std::string random_bytes(std::size_t size, unsigned seed) {
        std::mt19937 gen(seed);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
        return bytes;
    }

    temp_tree tree;
};

// A /F:NEWUSER run made in this process on a copy of `pristine`, with the n-th call of `op`
// (and, with every_later, every later one) failing with EACCES: a file or directory whose
// permission bits close it to an ordinary user, as the file operations meet it. The run must
// keep the invariants; `fired` is false when it made fewer calls than n.
struct refused_run {
    int exit_code = -1;
    bool fired = false;
    std::string log;
    tree_snapshot after;
};

inline refused_run run_refusing(const temp_tree& pristine, file_op op, long n,
                                bool every_later) {
    temp_tree copy;
    copy_directory(pristine.root(), copy.root());
    const tree_snapshot before = take_snapshot(copy.root());
    refused_run run;
    {
        scoped_cwd cwd(copy.root());
        platform_afresh();
        failing_disk refusing;
        refusing.arm({op, n, EACCES, failure::error, every_later});
        std::string program = "kaldero", single = "/F:NEWUSER";
        char* argv[] = {program.data(), single.data(), nullptr};
        run.exit_code = kaldero_main(2, argv, refusing);
        run.fired = refusing.fired();
        platform_afresh();
    }
    for (const std::string& broken : check_invariants(before, copy.root()))
        ADD_FAILURE() << "refusing call " << n << ": " << broken;
    run.log = copy.exists("KALDERO.LOG") ? copy.read("KALDERO.LOG") : std::string();
    run.after = take_snapshot(copy.root());
    return run;
}

}  // namespace kaldero::testing
