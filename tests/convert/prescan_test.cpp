// Literals placed ahead: a pass gets the placement of exactly the text it read, whatever was
// read ahead, in whatever order the run takes the files.
#include "convert/prescan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_tree.h"
#include "text/line_scanner.h"

namespace kaldero::testing {
namespace {

std::string placement(const std::vector<placed_literal>& placed) {
    std::string shown;
    for (const placed_literal& p : placed) {
        shown += std::to_string(p.begin) + "-" + std::to_string(p.end) + (p.fetch ? " fetch " : " ") +
                 keep_reason_word(p.reason);
        for (const call_place& c : p.calls) shown += " " + std::to_string(c.call) + ":" + std::to_string(c.argument);
        shown += "\n";
    }
    return shown;
}

std::string source(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "void f" + std::to_string(i) + "(void) { /* \"a\" /* b */ pl(\"Line " + std::to_string(i) +
                "\", x); char *s = \"kept\"; }\n";
    return text;
}

// F0.C, F1.C, ...: file i of `lines_of(i)` lines.
template <class Lines>
std::vector<std::string> write_sources(const temp_tree& tree, int count, Lines lines_of) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("F" + std::to_string(i) + ".C");
        tree.write(names.back(), source(lines_of(i)));
    }
    return names;
}

TEST(literal_prescan, a_pass_gets_the_placement_of_the_text_it_read) {
    temp_tree tree;
    scoped_cwd cwd(tree.root());
    literal_prescan prescan(platform::host_disk(), write_sources(tree, 8, [](int i) { return i + 1; }));
    // Time for the helpers to read the first files ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // F1 changed after its look ahead: the pass reads (and is given) the new text.
    const std::string changed = "int g(void) { return put(1, \"new\", \"texts\"); }\n";
    tree.write("F1.C", changed);
    EXPECT_EQ(placement(placed_literals_of(&prescan, "F0.C", source(1))), placement(place_literals(source(1))));
    EXPECT_EQ(placement(placed_literals_of(&prescan, "F1.C", changed)), placement(place_literals(changed)));
    // Files passed over, taken out of order, in lower case, named twice, or not listed.
    EXPECT_EQ(placement(placed_literals_of(&prescan, "f5.c", source(6))), placement(place_literals(source(6))));
    EXPECT_EQ(placement(placed_literals_of(&prescan, "F3.C", source(4))), placement(place_literals(source(4))));
    EXPECT_EQ(placement(placed_literals_of(&prescan, "F5.C", source(6))), placement(place_literals(source(6))));
    EXPECT_EQ(placement(placed_literals_of(&prescan, "OTHER.C", changed)), placement(place_literals(changed)));
    EXPECT_EQ(placement(placed_literals_of(&prescan, "F7.C", source(8))), placement(place_literals(source(8))));
    // What is no code comes with the placement, from the look ahead or found at once.
    for (const char* name : {"F6.C", "OTHER.C"}) {
        std::vector<literal_span> non_code;
        placed_literals_of(&prescan, name, source(7), &non_code);
        EXPECT_EQ(non_code, non_code_spans(source(7))) << name;
        EXPECT_EQ(non_code.size(), 7u) << name;
    }
}

TEST(literal_prescan, ends_with_files_still_ahead_and_without_a_run_places_at_once) {
    temp_tree tree;
    scoped_cwd cwd(tree.root());
    const std::vector<std::string> names = write_sources(tree, 20, [](int) { return 200; });
    { literal_prescan prescan(platform::host_disk(), names); }  // the helpers are stopped and joined
    EXPECT_EQ(placement(placed_literals_of(nullptr, "F0.C", source(3))), placement(place_literals(source(3))));
}

}  // namespace
}  // namespace kaldero::testing
