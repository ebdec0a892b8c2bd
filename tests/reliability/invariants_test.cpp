// The invariant checker itself: the sweeps rely on it, so each kind of damage a faulty run could
// leave must be seen, and a sound tree must pass.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/reliability/reliability_support.h"
#include "tests/support/invariants.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

namespace fs = std::filesystem;

// The sample tree before and after one good all-files run.
class invariant_checker : public ::testing::Test {
public:
    // A failed ASSERT in here ends SetUp, and GoogleTest then skips the test body, so no case runs
    // on a half-built tree.
    void SetUp() override {
        copy_tree(fs::path(KALDERO_SOURCE_DIR) / "sample", tree.root());
        // A header the pick list leaves alone, and a link leading outside the tree.
        write_file(tree.path("SRC/VARS.H"), "#define NAME \"A name\"\r\n");
        write_file(outside.path("FILE"), "not the tree's\n");
#ifndef _WIN32  // a link needs a right a Windows test program may lack
        fs::create_symlink(outside.path("FILE"), tree.path("SRC/OUTSIDE.LNK"));
#endif
        ASSERT_EQ(run_kaldero(tree.root(), {"/I"}).exit_code, 0);
        // Taken between the two runs: the CFILES.DAT that /I wrote belongs to the old state, while
        // the conversions and backups of /A must show up as changes against it.
        before = take_snapshot(tree.root());
        ASSERT_EQ(run_kaldero(tree.root(), {"/A"}).exit_code, 0);
    }

    // Reads the tree from disk anew at each call, but always against the one snapshot from SetUp;
    // an empty result means a sound tree.
    std::vector<std::string> broken() const { return check_invariants(before, tree.root(), options); }

    // Const because only the disk changes, not the fixture: the damage functions get the fixture
    // as a const reference.
    void edit(const std::string& name, const std::function<void(std::string&)>& change) const {
        std::string bytes = read_file(tree.path(name));
        change(bytes);
        write_file(tree.path(name), bytes);
    }

    // Public, since the damage functions reach these members through an invariant_checker
    // reference, which protected access would refuse to the test's derived class.
    scratch_tree tree;
    scratch_tree outside;
    tree_snapshot before;
    invariant_options options{.strfile_before_path = "GFILES/MODS.STR", .run_completed = true};
};

TEST_F(invariant_checker, passes_a_sound_tree) { EXPECT_EQ(broken(), std::vector<std::string>{}); }

TEST_F(invariant_checker, sees_every_kind_of_damage) {
    // Declared ahead of the table, which keeps only a pointer to its characters. The path is
    // resolved because the report names the file the link leads to.
    [[maybe_unused]] const std::string outside_changed =
        fs::weakly_canonical(outside.path("FILE")).string() + ": changed through a link in the tree";
    const struct {
        const char* damage;
        std::function<void(const invariant_checker&)> apply;
        const char* reported;
    } cases[] = {
        {"half a converted file", [](const invariant_checker& t) {
             t.edit("SRC/NEWUSER.C", [](std::string& b) { b.resize(b.size() / 2); });
         }, "SRC/NEWUSER.C: not a complete conversion"},
        {"a backup that is not the old file", [](const invariant_checker& t) {
             t.edit("SRC/NEWUSER.ORG", [](std::string& b) { b += "x"; });
         }, "SRC/NEWUSER.C: changed without a true .ORG backup"},
        {"a call naming the wrong record", [](const invariant_checker& t) {
             t.edit("SRC/SYSOPF.C", [](std::string& b) {
                 auto at = b.find("get_stringx(4,");
                 // The 15 characters are the 14 searched for plus the first digit of the record
                 // number, so 17 would become 27. With no such call in the file, replace throws
                 // instead of leaving the tree undamaged.
                 b.replace(at, 15, "get_stringx(4,2");
             });
         }, "SRC/SYSOPF.C: not a complete conversion"},
        {"bytes behind a Ctrl-Z that were not there", [](const invariant_checker& t) {
             // Other rows expect the same opening words, so this one also matches the reason that
             // follows them.
             t.edit("SRC/SYSOPF.C", [](std::string& b) { b += "\x1A" "tail"; });
         }, "SRC/SYSOPF.C: not a complete conversion: the bytes from the 0x1A on changed"},
        {"lost permission bits", [](const invariant_checker& t) {
             // (Read-only: the one bit Windows keeps as well.)
             fs::permissions(t.tree.path("SRC/MSGBASE.C"), fs::perms::owner_write, fs::perm_options::remove);
         }, "SRC/MSGBASE.C: permission bits changed"},
        {"an old record overwritten", [](const invariant_checker& t) {
             // One byte changes in place, so the file keeps its size and only a comparison of the
             // record's contents can show the damage.
             t.edit("MODS.STR", [](std::string& b) { b[3] = 'X'; });
         }, "MODS.STR: record 1 changed"},
        {"the live string file changed", [](const invariant_checker& t) {
             t.edit("GFILES/MODS.STR", [](std::string& b) { b[3] = 'X'; });
         }, "GFILES/MODS.STR: record 1 changed"},
        {"a database cut short", [](const invariant_checker& t) {
             t.edit("CFILES.DAT", [](std::string& b) { b.resize(b.size() - 3); });
         }, "CFILES.DAT: neither old nor complete"},
        {"a database removed", [](const invariant_checker& t) { fs::remove(t.tree.path("CFILES.DAT")); },
         "CFILES.DAT: removed"},
        {"a C file removed", [](const invariant_checker& t) { fs::remove(t.tree.path("SRC/chat.c")); },
         "SRC/chat.c: missing"},
        // A header's backup keeps the whole name: VARS.ORG would be BBS.C's.
        {"a header backed up under a C file's name", [](const invariant_checker& t) {
             // Copied before the header is edited, so the backup holds the true old bytes and its
             // name alone is wrong.
             write_file(t.tree.path("SRC/VARS.ORG"), read_file(t.tree.path("SRC/VARS.H")));
             t.edit("SRC/VARS.H", [](std::string& b) { b += "x"; });
         }, "SRC/VARS.H: changed without a true .ORG backup"},
        {"a temporary name of a backup left", [](const invariant_checker& t) {
             // Reported as damage because the options say the run completed.
             write_file(t.tree.path("SRC/NEWUSER.ORG.lnk4242"), "x");
         }, "SRC/NEWUSER.ORG.lnk4242: left behind by a completed run"},
#ifndef _WIN32
        {"a file outside written through a link", [](const invariant_checker& t) {
             // Written by its own path, as the checker sees only the changed bytes. The loop does
             // not restore this directory, so the change would last into any row placed after this
             // one.
             write_file(t.outside.path("FILE"), "overwritten\n");
         }, outside_changed.c_str()},
#endif
    };
    // A sibling of the tree, not a directory in it, or the first remove_tree below would delete it
    // too.
    const fs::path good = tree.root().string() + "-good";
    copy_tree(tree.root(), good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        // Removed first, because copying over the old tree would keep files that an earlier case
        // added, such as SRC/VARS.ORG.
        remove_tree(tree.root());
        copy_tree(good, tree.root());
        c.apply(*this);
        const auto found = broken();
        bool seen = false;
        // The text must stand at the very start: a line on GFILES/MODS.STR does not count for
        // MODS.STR. Further lines are allowed, as one damage may break several rules.
        for (const auto& line : found) seen = seen || line.rfind(c.reported, 0) == 0;
        EXPECT_TRUE(seen) << "reported instead: " << (found.empty() ? "nothing" : found.front());
    }
    // No scratch_tree owns this copy. The loop uses EXPECT, so a case that goes unseen still lets
    // the run get here.
    remove_tree(good);
}

}  // namespace
}  // namespace kaldero::testing
