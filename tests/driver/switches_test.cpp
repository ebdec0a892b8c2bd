// The command line: how each argument sequence settles the run's settings and plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_settings.h"
#include "driver/run_sequence.h"

namespace kaldero::testing {
namespace {

// Feeds command-line arguments to apply_switch and compares the resulting settings and plan with
// tables of expected values. The order of the arguments matters: a later mode switch replaces the
// mode label, while flags and some values of earlier switches stay. Usage is wanted from the
// start, a known switch other than /? clears it, and /? asks for it again. The requests for help
// and version are tested apart, through information_wanted, which reads a whole argv.
struct mode_case {
    std::vector<std::string> args;
    std::string mode_label;
    int usage_wanted;
    int batch_run;
    int all_files;
    int reinit_database;
    std::string target_path;
    std::string single_file_name;
    int report_mode;
};

// The settings and the plan the switches give, applied in order to a new run's.
struct switched {
    // The tests unpack this struct by position, so the settings must stay in front of the plan.
    RunSettings run_settings;
    RunPlan run_plan;
};

switched apply_all(const std::vector<std::string>& args) {
    switched run;
    // Has to be set before the switches are applied, because /F:NAME builds the target path from
    // it at once: /F:BBS gives C:\TC\BBS.C.
    run.run_settings.source_dir = "C:\\TC\\";
    for (const std::string& arg : args) apply_switch(run.run_settings, run.run_plan, arg);
    return run;
}

std::string describe(const std::vector<std::string>& args) {
    std::string text;
    // The brackets keep the arguments apart in a failure message: /A and /? become [/A][/?].
    for (const std::string& arg : args) text += "[" + arg + "]";
    return text.empty() ? "(none)" : text;
}

TEST(Switches, ModeSwitchesInSequence) {
    // Rows follow the fields of mode_case. What a later switch leaves standing is the point of
    // many: /A then /F:BBS clears batch_run but keeps all_files, /F:BBS then /A empties the target
    // path but keeps BBS.C as the single file name, and /F:BBS then /R changes only the label and
    // report_mode. /? clears the batch, all-files and initialize marks but not the label.
    const mode_case cases[] = {
        {{}, "", 1, 0, 0, 0, "", "", 0},
        {{"/?", "/A"}, "All Files", 0, 1, 1, 0, "", "", 0},
        {{"/A", "/?"}, "All Files", 1, 0, 0, 0, "", "", 0},
        {{"-a"}, "All Files", 0, 1, 1, 0, "", "", 0},
        {{"/ALL"}, "All Files", 0, 1, 1, 0, "", "", 0},
        {{"A"}, "", 1, 0, 0, 0, "", "", 0},
        {{"/X"}, "", 1, 0, 0, 0, "", "", 0},
        {{"/"}, "", 1, 0, 0, 0, "", "", 0},
        {{"+A"}, "", 1, 0, 0, 0, "", "", 0},
        {{"/F"}, "Edited Files", 0, 1, 0, 0, "", "", 0},
        {{"/F:"}, "Edited Files", 0, 1, 0, 0, "", "", 0},
        {{"/F:BBS"}, "Single File", 0, 0, 0, 0, "C:\\TC\\BBS.C", "BBS.C", 0},
        {{"/f:bbs.c"}, "Single File", 0, 0, 0, 0, "C:\\TC\\BBS.C", "BBS.C", 0},
        {{"/I", "/F:BBS"}, "Single File", 0, 0, 0, 0, "C:\\TC\\BBS.C", "BBS.C", 0},
        {{"/F:BBS", "/I"}, "Initialize", 0, 0, 0, 1, "", "BBS.C", 0},
        {{"/A", "/I"}, "Initialize", 0, 0, 0, 1, "", "", 0},
        {{"/I", "/A"}, "All Files", 0, 1, 1, 0, "", "", 0},
        {{"/I", "/?"}, "Initialize", 1, 0, 0, 0, "", "", 0},
        {{"/F:BBS", "/A"}, "All Files", 0, 1, 1, 0, "", "BBS.C", 0},
        {{"/A", "/F:BBS"}, "Single File", 0, 0, 1, 0, "C:\\TC\\BBS.C", "BBS.C", 0},
        {{"/A", "/F"}, "Edited Files", 0, 1, 1, 0, "", "", 0},
        {{"/F:BBS", "/F"}, "Edited Files", 0, 1, 0, 0, "", "BBS.C", 0},
        {{"/R", "/F:BBS"}, "Single File", 0, 0, 0, 0, "C:\\TC\\BBS.C", "BBS.C", 1},
        {{"/F:BBS", "/R"}, "Report Mode", 0, 0, 0, 0, "C:\\TC\\BBS.C", "BBS.C", 1},
        {{"/R", "/?"}, "Report Mode", 1, 0, 0, 0, "", "", 1},
        {{"/U"}, "", 0, 0, 0, 0, "", "", 0},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const auto [run_settings, run_plan] = apply_all(c.args);
        EXPECT_EQ(run_plan.mode_label, c.mode_label);
        EXPECT_EQ(run_settings.usage_wanted, c.usage_wanted);
        EXPECT_EQ(run_plan.batch_run, c.batch_run);
        EXPECT_EQ(run_plan.all_files, c.all_files);
        EXPECT_EQ(run_plan.reinit_database, c.reinit_database);
        EXPECT_EQ(run_plan.target_path, c.target_path);
        EXPECT_EQ(run_settings.single_file_name, c.single_file_name);
        EXPECT_EQ(run_settings.report_mode, c.report_mode);
    }
}

TEST(Switches, FlagSwitchesStaySetAndClearUsage) {
    // Both flags outlast a mode switch and two /?; usage is wanted at the end only because /?
    // comes last.
    const RunSettings flags = apply_all({"/U", "/c", "/?", "/A", "/?"}).run_settings;
    EXPECT_EQ(flags.ignore_case, 1);
    EXPECT_EQ(flags.ignore_colors, 1);
    EXPECT_EQ(flags.usage_wanted, 1);

    const RunSettings colours = apply_all({"/C"}).run_settings;
    EXPECT_EQ(colours.ignore_case, 0);
    EXPECT_EQ(colours.ignore_colors, 1);
    EXPECT_EQ(colours.usage_wanted, 0);
}

// ".C" is looked for in the name given, so a directory with ".C" in its name changes nothing.
TEST(Switches, SingleFileAddsDotCByTheNameNotTheDirectory) {
    // A search through the whole path would find ".C" in TC.CUR or BBS.CODE and leave BBS without
    // its extension.
    const struct {
        const char* source_dir;
        const char* argument;
        const char* target_path;
    } cases[] = {
        {"C:\\TC.CUR\\", "/F:BBS", "C:\\TC.CUR\\BBS.C"},
        {"C:\\TC.CUR\\", "/F:BBS.C", "C:\\TC.CUR\\BBS.C"},
        {"C:\\BBS.CODE\\", "/f:bbs", "C:\\BBS.CODE\\BBS.C"},
        {"SRC\\", "/F:BBS", "SRC\\BBS.C"},
    };
    for (const auto& c : cases) {
        RunSettings run_settings;
        RunPlan run_plan;
        run_settings.source_dir = c.source_dir;
        apply_switch(run_settings, run_plan, c.argument);
        EXPECT_EQ(run_plan.target_path, c.target_path) << c.source_dir << " " << c.argument;
    }
}

TEST(Switches, ValueSwitches) {
    struct value_case {
        std::string arg;
        std::string strfile_name;
        int strfile_number;
        int size_limit;
    };
    // A new run starts with MODS.STR, 4 and 3, so each row shows those for what its switch leaves
    // alone. /M adds .STR unless the name already contains it, which is why A.STRX stays and an
    // empty name becomes .STR.
    const value_case cases[] = {
        {"/M:MYMODS", "MYMODS.STR", 4, 3},
        {"/M:MYMODS.STR", "MYMODS.STR", 4, 3},
        {"/m:my.str", "MY.STR", 4, 3},
        {"/M:", ".STR", 4, 3},
        {"/MNAME", "AME.STR", 4, 3},
        {"/M:A.STRX", "A.STRX", 4, 3},
        {"/N:5", "MODS.STR", 5, 3},
        {"/N:", "MODS.STR", 0, 3},
        {"/N:X", "MODS.STR", 0, 3},
        {"/N:  +6X", "MODS.STR", 6, 3},
        {"/N:-1", "MODS.STR", -1, 3},
        {"/N:65541", "MODS.STR", 5, 3},
        {"/N:32768", "MODS.STR", -32768, 3},
        {"/N:4294967301", "MODS.STR", 5, 3},
        {"/S:1", "MODS.STR", 4, 1},
        {"/S:2", "MODS.STR", 4, 1},
        {"/S:0", "MODS.STR", 4, 1},
        {"/S:", "MODS.STR", 4, 1},
        {"/S:-5", "MODS.STR", 4, 1},
        {"/S:10", "MODS.STR", 4, 9},
        {"/S:32767", "MODS.STR", 4, 32766},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.arg);
        const auto [run_settings, run_plan] = apply_all({c.arg});
        EXPECT_EQ(run_settings.strfile_name, c.strfile_name);
        // The number is read up to the first character that does not fit, 0 if there is none, and
        // kept in 16 bits: 65541 is 65536 + 5 and gives 5, 32768 wraps to -32768. No range is
        // enforced here; the run itself refuses numbers outside 0 to 6.
        EXPECT_EQ(run_settings.strfile_number, c.strfile_number);
        // The limit is one less than the value given but at least 1: 10 gives 9, while 2, 1, 0 and
        // -5 all give 1.
        EXPECT_EQ(run_plan.size_limit, c.size_limit);
        EXPECT_EQ(run_settings.usage_wanted, 0);
    }
}

TEST(Switches, SwitchValueSkipsThreeCharacters) {
    // Three characters go whatever they are, so /MNAME without its colon loses the N; shorter
    // arguments give an empty value.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"/F", ""}, {"/F:", ""}, {"/F:BBS", "BBS"}, {"/MNAME", "AME"}, {"xyzw", "w"},
    };
    for (const auto& [arg, value] : cases) EXPECT_EQ(switch_value(arg), value) << arg;
}

// An argument is a switch when its second character is a letter of the table; --dry-run is /P.
// Anything else is told apart and changes nothing.
TEST(Switches, TellsSwitchesFromOtherArguments) {
    // The first character must be / or -, so +A is refused. The long form is compared whole but in
    // either case, so --dry-rum is not taken for it.
    const std::pair<const char*, bool> cases[] = {
        {"/A", true},  {"-p", true},       {"/ALL", true},  {"/f:bbs", true}, {"--dry-run", true},
        {"--DRY-RUN", true}, {"/X", false}, {"-h", false}, {"--help", false}, {"--dry-rum", false},
        {"plain", false}, {"/", false},     {"", false},    {"+A", false},
    };
    for (const auto& [argument, known] : cases) {
        RunSettings run_settings;
        RunPlan run_plan;
        // Set by hand so that an unknown argument that cleared it would be noticed.
        run_settings.usage_wanted = 1;
        EXPECT_EQ(apply_switch(run_settings, run_plan, argument), known) << argument;
        if (!known) {
            EXPECT_EQ(run_settings.usage_wanted, 1) << argument;
        }
    }
    // The return value says only that the argument is known; this shows that it also takes effect.
    EXPECT_EQ(apply_all({"--dry-run"}).run_settings.preview, 1);
}

TEST(Switches, HelpAndVersionAreAnsweredByTheFirstOfThem) {
    // Other arguments in front, known or not, are passed over, and /H is not a request for help
    // although -h is.
    const std::pair<std::vector<std::string>, information_request> cases[] = {
        {{"/A"}, information_request::none},
        {{"/A", "--version"}, information_request::version},
        {{"-h", "--version"}, information_request::help},
        {{"--VERSION", "--help"}, information_request::version},
        {{"/X", "--help"}, information_request::help},
        {{"/H"}, information_request::none},
    };
    for (const auto& [args, wanted] : cases) {
        std::vector<std::string> words = {"kaldero"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers are taken only when the list of words is complete; adding a word later
        // could move the strings and leave them dangling.
        for (std::string& word : words) argv.push_back(word.data());
        EXPECT_EQ(information_wanted(static_cast<int>(argv.size()), argv.data()), wanted) << describe(args);
    }
}

TEST(Switches, LongArgumentsAreHeldWhole) {
    const std::string name(120, 'Q');
    const auto [run_settings, run_plan] = apply_all({"/F:" + name});
    EXPECT_EQ(run_settings.single_file_name, name + ".C");
    EXPECT_EQ(run_plan.target_path, "C:\\TC\\" + name + ".C");
}

}  // namespace
}  // namespace kaldero::testing
