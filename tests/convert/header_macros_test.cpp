// The macros a source knows from the headers it includes in quotes: found in its directory
// ignoring case, nested, whatever the conditionals, each header read once per run.
#include "convert/header_macros.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_tree.h"

namespace kaldero::testing {
namespace {

TEST(HeaderMacros, FollowsQuotedIncludesOfTheSourceDirectory) {
    temp_tree tree;
    scoped_cwd cwd(tree.root());
    tree.write("SRC/VARS.H", "#ifndef VARS_H\r\n#define VARS_H\r\n#include \"fcns.h\"\r\n#define OBJECT \"x\"\r\n"
                             "#define SAY(x) pl(x)\r\n#endif\r\n");
    // Both branches count; a header that includes the one including it ends the walk.
    tree.write("SRC/Fcns.h", "#include \"vars.h\"\n#if 0\n#define OLD(a, b) a b\n#else\n#define NEW(a) a\n#endif\n"
                             "#undef NEW\n");
    tree.write("SRC/LOCAL.H", "#define LOCAL(x) x\n");
    tree.write("OTHER.H", "#define OTHER(x) x\n");
    header_macros headers{platform::host_disk()};
    EXPECT_EQ(headers.of_includes("SRC\\T.C", "#include <stdio.h>\n#include \"Vars.H\"\n#include \"missing.h\"\n"
                                              "#include \"..\\other.h\"\n/* #include \"local.h\" */\n"),
              (macro_names{"NEW", "OLD", "OTHER", "SAY"}));
    EXPECT_EQ(headers.of_includes("SRC\\T.C", "void f(void) { }\n"), macro_names{});
    EXPECT_EQ(headers.of_includes("SRC\\T.C", "  #  include \"local.h\"\n"), macro_names{"LOCAL"});
}

TEST(HeaderMacros, ReadsEachHeaderOncePerRun) {
    temp_tree tree;
    scoped_cwd cwd(tree.root());
    tree.write("SRC/VARS.H", "#define SAY(x) pl(x)\n");
    header_macros headers{platform::host_disk()};
    EXPECT_EQ(headers.of_includes("SRC\\A.C", "#include \"vars.h\"\n"), macro_names{"SAY"});
    // Changed on disk during the run: the run goes on with what it read.
    tree.write("SRC/VARS.H", "#define TELL(x) pl(x)\n");
    EXPECT_EQ(headers.of_includes("SRC\\B.C", "#include \"VARS.H\"\n"), macro_names{"SAY"});
    // A new run reads it again.
    header_macros next_run{platform::host_disk()};
    EXPECT_EQ(next_run.of_includes("SRC\\B.C", "#include \"VARS.H\"\n"), macro_names{"TELL"});
}

}  // namespace
}  // namespace kaldero::testing
