#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/platform/host_environment.h"
#include "tests/support/temp_tree.h"

namespace kaldero::platform {
namespace {

using testing::read_file;
using testing::scoped_cwd;
using testing::temp_tree;

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class host_path_test : public ::testing::Test {
protected:
    host_path_test() : cwd_(tree_.root()) {
        forget_directory_listings();
        tree_.write("tc/bbs.c", "source");
        tree_.write("tc/Inc/vars.h", "header");
        tree_.write("mixed/Bbs.C", "upper-first");
        tree_.write("mixed/bBS.c", "lower-first");
        tree_.write("exact/BBS.C", "capitals");
        tree_.write("exact/bbs.c", "lower");
    }
    temp_tree tree_;
    scoped_cwd cwd_;
};

TEST_F(host_path_test, resolves_components_relative_to_the_working_directory) {
#ifdef _WIN32
    GTEST_SKIP() << "the case-insensitive walk of a case-sensitive file system and its host paths spelled with /";
#else
    struct case_ {
        const char* dos;
        const char* host;
    };
    const case_ cases[] = {
        {"TC\\BBS.C", "tc/bbs.c"},            // case-insensitive match at each level
        {"tc\\inc\\VARS.H", "tc/Inc/vars.h"},
        {"EXACT\\BBS.C", "exact/BBS.C"},      // an exact entry wins over another spelling
        {"exact\\bbs.c", "exact/bbs.c"},
        {"EXACT\\Bbs.c", "exact/BBS.C"},      // neither exact: first byte-wise
        {"MIXED\\BBS.C", "mixed/Bbs.C"},
        {"TC\\\\//BBS.C", "tc/bbs.c"},        // separators of both kinds, runs collapse
        {"TC/BBS.C", "tc/bbs.c"},
        {"TC\\", "tc"},
        {"TC\\NEW.TMP", "tc/NEW.TMP"},        // new names keep the program's spelling
        {"NOWHERE\\INC\\VARS.H", "NOWHERE/INC/VARS.H"},  // nothing below a missing name resolves
        {"TC\\..\\TC\\.\\BBS.C", "tc/../tc/./bbs.c"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_path(c.dos), c.host) << "for " << c.dos;
    }
#endif
}

// What a look-up learned on the way stands in for the stat that often follows it, so it must
// be exactly what the system would say.
TEST_F(host_path_test, a_look_up_tells_what_it_learned_of_the_entry) {
#ifdef _WIN32
    GTEST_SKIP() << "the case-insensitive walk of a case-sensitive file system and its host paths spelled with /";
#else
    std::filesystem::create_symlink("bbs.c", tree_.path("tc/link.c"));
    std::filesystem::create_symlink("gone.c", tree_.path("tc/dangling.c"));
    struct case_ {
        const char* dos;
        const char* host;
        bool seen;
        bool absent;
    };
    const case_ cases[] = {
        {"tc\\bbs.c", "tc/bbs.c", true, false},      // spelled as on disk: its lstat
        {"tc\\link.c", "tc/link.c", true, false},    // a link's own entry
        {"tc\\BBS.C", "tc/bbs.c", false, false},     // found ignoring case: not looked at
        {"TC\\BBS.C", "tc/bbs.c", false, false},     // a directory found ignoring case
        {"tc\\NEW.TMP", "tc/NEW.TMP", false, true},  // its directory holds nothing alike
        {"NOWHERE\\X.C", "NOWHERE/X.C", false, false},
    };
    for (const auto& c : cases) {
        const resolved_path where = resolve_path(c.dos);
        EXPECT_EQ(where.host, c.host) << c.dos;
        EXPECT_EQ(where.seen, c.seen) << c.dos;
        EXPECT_EQ(where.absent, c.absent) << c.dos;
        EXPECT_EQ(where.host, host_path(c.dos)) << c.dos;
    }
    EXPECT_EQ(resolve_path("tc\\bbs.c").entry.kind, entry_kind::regular);
    EXPECT_EQ(resolve_path("tc\\link.c").entry.kind, entry_kind::link);
    // The questions that follow links still follow them.
    EXPECT_TRUE(file_exists("tc\\link.c"));
    EXPECT_EQ(is_regular_file("tc\\link.c"), std::optional<bool>(true));
    EXPECT_FALSE(file_exists("tc\\dangling.c"));
    EXPECT_FALSE(file_exists("tc\\NEW.TMP"));
    EXPECT_EQ(identity_of("tc\\link.c"), identity_of("tc\\bbs.c"));
    EXPECT_NE(entry_identity_of("tc\\link.c"), entry_identity_of("tc\\bbs.c"));
#endif
}

// A name the operator gives is the file spelled so; only without one does a name alike count,
// and two alike leave it naming no one file.
TEST_F(host_path_test, a_given_name_is_the_file_spelled_so_else_the_one_alike) {
#ifdef _WIN32
    GTEST_SKIP() << "the case-insensitive walk of a case-sensitive file system and its host paths spelled with /";
#else
    struct case_ {
        const char* dos;
        const char* host;  // "" when ambiguous
        bool exact;
        std::vector<std::string> alike;
        bool twins;
    };
    const case_ cases[] = {
        {"EXACT\\BBS.C", "exact/BBS.C", true, {}, true},   // its directory found ignoring case
        {"exact\\bbs.c", "exact/bbs.c", true, {}, true},
        {"EXACT\\Bbs.c", "", false, {"BBS.C", "bbs.c"}, true},
        {"MIXED\\BBS.C", "", false, {"Bbs.C", "bBS.c"}, true},
        {"TC\\BBS.C", "tc/bbs.c", false, {}, false},
        {"TC\\GONE.C", "tc/GONE.C", false, {}, false},
    };
    for (const auto& c : cases) {
        const name_match match = match_name(c.dos);
        EXPECT_EQ(match.host, c.host) << c.dos;
        EXPECT_EQ(match.exact, c.exact) << c.dos;
        EXPECT_EQ(match.alike, c.alike) << c.dos;
        EXPECT_EQ(match.ambiguous(), !c.alike.empty()) << c.dos;
        EXPECT_EQ(has_case_twins(c.dos), c.twins) << c.dos;
    }
#endif
}

// A name kept as spelled is never taken for another alike, while other spellings still are.
TEST_F(host_path_test, a_kept_spelling_resolves_exactly) {
#ifdef _WIN32
    GTEST_SKIP() << "the case-insensitive walk of a case-sensitive file system and its host paths spelled with /";
#else
    tree_.write("exact/BBS.ORG", "backup of BBS.C");
    EXPECT_EQ(host_path("EXACT\\bbs.org"), "exact/BBS.ORG");
    keep_spelling("EXACT\\bbs.org");
    EXPECT_EQ(host_path("EXACT\\bbs.org"), "exact/bbs.org");
    EXPECT_EQ(host_path("exact\\bbs.org"), "exact/bbs.org");
    EXPECT_FALSE(file_exists("exact\\bbs.org"));
    EXPECT_EQ(host_path("EXACT\\Bbs.Org"), "exact/BBS.ORG");
#endif
}

TEST_F(host_path_test, absolute_paths_start_at_the_root) {
#ifdef _WIN32
    GTEST_SKIP() << "the case-insensitive walk of a case-sensitive file system and its host paths spelled with /";
#else
    std::string root = tree_.root().string();
    std::string dos = root;
    for (char& ch : dos) {
        if (ch == '/') ch = '\\';
    }
    EXPECT_EQ(host_path(dos + "\\TC\\BBS.C"), root + "/tc/bbs.c");
    EXPECT_EQ(host_path("//" + root.substr(1) + "//TC//BBS.C"), root + "/tc/bbs.c");
#endif
}

TEST_F(host_path_test, drive_letters_map_through_the_environment) {
#ifdef _WIN32
    GTEST_SKIP() << "the case-insensitive walk of a case-sensitive file system and its host paths spelled with /";
#else
    std::string root = tree_.root().string();
    setenv("KALDERO_DRIVE_Q", (root + "/tc/").c_str(), 1);
    EXPECT_EQ(host_path("Q:\\BBS.C"), root + "/tc/bbs.c");
    EXPECT_EQ(host_path("q:BBS.C"), root + "/tc/bbs.c");  // lower-case drive, no separator
    EXPECT_EQ(host_path("Q:\\INC\\VARS.H"), root + "/tc/Inc/vars.h");
    unsetenv("KALDERO_DRIVE_Q");

    // Without a mapping the prefix is part of the name, like a missing drive.
    unsetenv("KALDERO_DRIVE_R");
    EXPECT_EQ(host_path("R:\\TC\\BBS.C"), "R:/TC/BBS.C");
    EXPECT_FALSE(file_exists("R:\\TC\\BBS.C"));
#endif
}

TEST_F(host_path_test, replacing_a_file_keeps_its_on_disk_spelling) {
    tree_.write("tc/BBS.TMP", "converted");
    ASSERT_TRUE(rename_file("TC\\BBS.TMP", "TC\\BBS.C"));
    EXPECT_EQ(names_in(tree_.path("tc")), (std::set<std::string>{"Inc", "bbs.c"}));
    EXPECT_EQ(tree_.read("tc/bbs.c"), "converted");

    // A file made new never takes the place of one found under its name ignoring case.
    errno = 0;
    EXPECT_FALSE(file::open("TC\\INC\\VARS.H", open_mode::create));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(names_in(tree_.path("tc/Inc")), (std::set<std::string>{"vars.h"}));

    auto created = file::open("TC\\BBS.ORG", open_mode::create);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->close());
    EXPECT_TRUE(tree_.exists("tc/BBS.ORG"));
}

// Names looked for ignoring case come from a kept reading of the directory; whoever changes the
// directory, the next look-up sees the names on disk.
TEST_F(host_path_test, look_ups_follow_every_change_to_the_directory) {
#ifdef _WIN32
    GTEST_SKIP() << "the case-insensitive walk of a case-sensitive file system and its host paths spelled with /";
#else
    auto touch = [](std::string_view dos) {
        auto f = file::open(dos, open_mode::create);
        return f && f->close();
    };
    EXPECT_EQ(host_path("TC\\NEW.TMP"), "tc/NEW.TMP");  // the directory is read and kept

    // Changes made by the program itself.
    ASSERT_TRUE(touch("TC\\NEW.TMP"));
    EXPECT_EQ(host_path("TC\\new.tmp"), "tc/NEW.TMP");
    ASSERT_TRUE(rename_file("TC\\NEW.TMP", "TC\\Moved.Tmp"));
    EXPECT_EQ(host_path("TC\\new.tmp"), "tc/new.tmp");
    EXPECT_EQ(host_path("TC\\MOVED.TMP"), "tc/Moved.Tmp");
    ASSERT_TRUE(link_or_copy("TC\\BBS.C", "TC\\Bbs.Org"));
    EXPECT_EQ(host_path("TC\\BBS.ORG"), "tc/Bbs.Org");
    ASSERT_TRUE(touch("TC\\Gone.Tmp"));
    EXPECT_EQ(host_path("TC\\GONE.TMP"), "tc/Gone.Tmp");
    ASSERT_TRUE(remove_file("TC\\GONE.TMP"));
    EXPECT_EQ(host_path("TC\\GONE.TMP"), "tc/GONE.TMP");

    // Changes made by someone else, after the names were read.
    tree_.write("tc/other.txt", "theirs");
    EXPECT_EQ(host_path("TC\\OTHER.TXT"), "tc/other.txt");
    std::filesystem::remove(tree_.path("tc/other.txt"));
    EXPECT_EQ(host_path("TC\\OTHER.TXT"), "tc/OTHER.TXT");

    // ... and just before a change of the program's own, which must not hide them (a name
    // spelled as on disk needs no look-up that would see the change first).
    tree_.write("tc/late.txt", "theirs");
    ASSERT_TRUE(touch("tc\\own.tmp"));
    EXPECT_EQ(host_path("TC\\LATE.TXT"), "tc/late.txt");

    // Two names alike but for case: removing the first byte-wise leaves the other.
    ASSERT_TRUE(touch("TC\\Twin.h"));
    tree_.write("tc/twin.h", "2");
    EXPECT_EQ(host_path("TC\\TWIN.H"), "tc/Twin.h");
    ASSERT_TRUE(remove_file("TC\\Twin.h"));
    EXPECT_EQ(host_path("TC\\TWIN.H"), "tc/twin.h");

    // Another directory under the same relative name is read anew.
    {
        temp_tree other;
        other.write("TC/Fresh.C", "x");
        scoped_cwd there(other.root());
        EXPECT_EQ(host_path("TC\\FRESH.C"), "TC/Fresh.C");
        EXPECT_EQ(host_path("TC\\BBS.C"), "TC/BBS.C");
    }
    EXPECT_EQ(host_path("TC\\BBS.C"), "tc/bbs.c");
#endif
}

TEST_F(host_path_test, names_are_bytes) {
#ifdef _WIN32
    GTEST_SKIP() << "the case-insensitive walk of a case-sensitive file system and its host paths spelled with /";
#else
    // Shell metacharacters and high bytes are just name bytes.
    const std::string odd = "a b;$(x)*\x84.c";
    tree_.write(odd, "odd");
    EXPECT_EQ(host_path(odd), odd);
    EXPECT_TRUE(file_exists("A B;$(X)*\x84.C"));
    EXPECT_EQ(read_file(tree_.path(host_path("A B;$(X)*\x84.C"))), "odd");
#endif
}

}  // namespace
}  // namespace kaldero::platform
