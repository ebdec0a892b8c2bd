/*
 * Tests unified_diff against diffs written out by hand, on randomly edited texts and on one large
 * text. Where patch can run, it is the judge: patched puts the old text and a diff into a
 * temporary tree, runs patch there and returns the file it leaves, which must equal the new text.
 * The exit status is checked beside the text, since patched returns the file even when patch
 * fails.
 */
#include "preview/unified_diff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "tests/support/host.h"
#include "tests/support/temp_tree.h"

namespace kaldero {
namespace {

using testing::temp_tree;

// What patch makes of `before` with the diff; the exit status of patch in `status`.
std::string patched(const std::string& before, const std::string& diff, int* status) {
    temp_tree tree;
    tree.write("F.C", before);
    tree.write("F.DIF", diff);
    // The cd lasts only as long as the shell that system starts, so the test's own directory stays
    // put. With -p0 the name in the diff's header is taken whole, so it must be F.C, as written
    // above.
    const std::string command = "cd '" + tree.root().string() +
                                "' && patch -p0 -s --no-backup-if-mismatch < F.DIF >/dev/null 2>&1";
    *status = std::system(command.c_str());
    return tree.read("F.C");
}

TEST(UnifiedDiff, FormsAsDiffWritesThem) {
    struct example {
        const char* name;
        std::string before, after, expected;
    } examples[] = {
        {"equal texts give nothing", "a\nb\n", "a\nb\n", ""},
        {"a line put in front", "a\nb\n", "h\na\nb\n", "--- F.C\n+++ F.C\n@@ -1,2 +1,3 @@\n+h\n a\n b\n"},
        {"a changed line among others, three lines of context",
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nX\n6\n7\n8\n9\n",
         "--- F.C\n+++ F.C\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n"},
        {"changes far apart make two hunks",
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "X\n2\n3\n4\n5\n6\n7\n8\n9\nY\n",
         "--- F.C\n+++ F.C\n@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n@@ -7,4 +7,4 @@\n 7\n 8\n 9\n-10\n+Y\n"},
        {"CR LF kept, a last line without its end marked", "a\r\nb", "a\r\nc",
         "--- F.C\n+++ F.C\n@@ -1,2 +1,2 @@\n a\r\n-b\n\\ No newline at end of file\n+c\n"
         "\\ No newline at end of file\n"},
        {"an empty text names line 0", "", "a\n", "--- F.C\n+++ F.C\n@@ -0,0 +1,1 @@\n+a\n"},
        {"all removed", "a\nb\n", "", "--- F.C\n+++ F.C\n@@ -1,2 +0,0 @@\n-a\n-b\n"},
    };
    for (const example& e : examples) {
        EXPECT_EQ(unified_diff("F.C", e.before, e.after), e.expected) << e.name;
        if (e.expected.empty()) continue;
#ifndef _WIN32  // patch is the build machine's
        int status = -1;
        // The handwritten diff goes to patch, not the function's result, so a mistake in the table
        // shows up too.
        EXPECT_EQ(patched(e.before, e.expected, &status), e.after) << e.name;
        EXPECT_EQ(status, 0) << e.name;
#endif
    }
}

// Texts of a few distinct lines (so that equal lines are common and many alignments exist),
// edited at random, and the edit undone by patch.
TEST(UnifiedDiff, PatchTurnsTheOldTextIntoTheNewOne) {
    KALDERO_NEEDS_POSIX("patch and the shell of the build machine");
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(21);
    const char* pool[] = {"a\n", "b\n", "c\r\n", "  pl(\"x\");\n", "\n", "}\n", "d"};
    auto text_of = [&](int lines) {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            const char* line = pool[random() % 7];
            // Only the last line may lack its line end.
            if (line[0] == 'd' && i != lines - 1) line = "e\n";
            text += line;
        }
        return text;
    };
    for (int round = 0; round < 150; ++round) {
        const std::string before = text_of(static_cast<int>(random() % 40));
        std::string after;
        // Keep, drop, change and add lines of `before` at random.
        std::size_t start = 0;
        while (start < before.size()) {
            std::size_t end = before.find('\n', start);
            // For a last line without its end, npos + 1 would wrap to 0 and the loop would start
            // over; in "a\nd" the second line ends at 3, the size.
            end = end == std::string::npos ? before.size() : end + 1;
            // Cases 3 to 5 all keep the line, so about half the lines survive as common ground.
            switch (random() % 6) {
                case 0: break;
                // An added "d" has no line end and runs into the line after it: before "a\n" it
                // gives "da\n".
                case 1: after += text_of(1) + before.substr(start, end - start); break;
                case 2: after += "changed\n"; break;
                default: after += before.substr(start, end - start);
            }
            start = end;
        }
        if (!after.empty() && after.back() != '\n' && random() % 2) after += "tail\n";
        const std::string diff = unified_diff("F.C", before, after);
        SCOPED_TRACE("round " + std::to_string(round) + "\n" + diff);
        // A round can leave the text as it was, for one when random() % 40 gives no lines at all.
        if (before == after) {
            EXPECT_EQ(diff, "");
            continue;
        }
        int status = -1;
        EXPECT_EQ(patched(before, diff, &status), after);
        EXPECT_EQ(status, 0);
    }
}

// Every changed line of a large file in one diff, without a table of every step.
TEST(UnifiedDiff, LargeTextsWithManyChanges) {
    KALDERO_NEEDS_POSIX("patch and the shell of the build machine");
    std::string before, after;
    for (int i = 0; i < 40000; ++i) {
        before += "line " + std::to_string(i) + "\n";
        // Each odd line changes, 20000 in all; a table of old lines against new ones would need
        // 1.6 billion cells.
        after += (i % 2 ? "moved " : "line ") + std::to_string(i) + "\n";
    }
    const std::string diff = unified_diff("F.C", before, after);
    int status = -1;
    EXPECT_EQ(patched(before, diff, &status), after);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kaldero
