// A copy of the sample BBS tree, initialised and staged, for runs of the real program on
// hostile files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {

class hostile_tree : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(std::filesystem::path(KALDERO_SOURCE_DIR) / "sample", tree.root(),
                              std::filesystem::copy_options::recursive);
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
        std::string text = std::regex_replace(bytes, std::regex(R"(get_stringx\(4,\d+\))"), "CALL");
        return std::regex_replace(text, std::regex(R"(^/\*\*\* Compiled by KALDERO v[^\r\n]*\*\*\*/)"), "HEADER");
    }

    static std::string random_bytes(std::size_t size, unsigned seed) {
        std::mt19937 gen(seed);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
        return bytes;
    }

    temp_tree tree;
};

}  // namespace kaldero::testing
