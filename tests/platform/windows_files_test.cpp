// What only the Windows file code does: sharing with other programs, replace and backup
// through Win32 calls, the run's lock, long paths, reparse points, code page 437 names.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/directory_names.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/windows/win32.h"
#include "tests/support/temp_tree.h"

namespace kaldero::platform {
namespace {

using testing::scoped_cwd;
using testing::temp_tree;

// Another program's handle of a file, as a BBS or an emulator holds one.
class other_program {
public:
    other_program(const std::filesystem::path& p, DWORD access, DWORD share)
        : h_(CreateFileW(p.wstring().c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~other_program() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    HANDLE handle() const { return h_; }

private:
    HANDLE h_;
};

std::string read_all(std::string_view dos) {
    auto f = file::open(dos, open_mode::read);
    if (!f) return "<no file>";
    std::string out;
    char buffer[4096];
    for (long n; (n = f->read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

bool make_file(std::string_view dos, std::string_view bytes, open_mode mode = open_mode::create) {
    auto f = file::open(dos, mode);
    return f && f->write(bytes) && f->flush() && f->close();
}

class windows_files : public ::testing::Test {
protected:
    void TearDown() override {
        settle_work_record();
        release_directory_locks();
    }
    temp_tree tree_;
    scoped_cwd cwd_{tree_.root()};
};

TEST_F(windows_files, a_file_another_program_writes_is_reported_busy_and_never_written) {
    tree_.write("BBS.C", "old\r\n");
    {
        other_program bbs(tree_.path("BBS.C"), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_NE(bbs.handle(), INVALID_HANDLE_VALUE);
        // (Appending, as to the log, is shared with other writers: see the log's test below.)
        for (open_mode mode : {open_mode::read, open_mode::read_write}) {
            errno = 0;
            EXPECT_EQ(file::open("BBS.C", mode), nullptr);
            EXPECT_EQ(errno, EBUSY) << static_cast<int>(mode);
        }
        // Put over it while it is held without leave to delete: refused, the file stays.
        ASSERT_TRUE(make_file("BBS.TMP", "new\r\n"));
        other_program holder(tree_.path("BBS.C"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        errno = 0;
        EXPECT_FALSE(rename_file("BBS.TMP", "BBS.C"));
        EXPECT_EQ(errno, EBUSY);
    }
    EXPECT_EQ(tree_.read("BBS.C"), "old\r\n");
    // Once the other program lets go, the same calls go through.
    EXPECT_EQ(read_all("BBS.C"), "old\r\n");
    EXPECT_TRUE(rename_file("BBS.TMP", "BBS.C"));
    EXPECT_EQ(tree_.read("BBS.C"), "new\r\n");
}

TEST_F(windows_files, our_reader_lets_others_read_but_not_write) {
    tree_.write("MODS.STR", "records");
    auto ours = file::open("MODS.STR", open_mode::read_write);
    ASSERT_NE(ours, nullptr);
    other_program reader(tree_.path("MODS.STR"), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_NE(reader.handle(), INVALID_HANDLE_VALUE);
    other_program writer(tree_.path("MODS.STR"), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_EQ(writer.handle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(windows_files, a_file_left_between_passes_takes_writers_and_is_taken_back_without_them) {
    tree_.write("MODS.STR", "ab");
    auto ours = file::open("MODS.STR", open_mode::read_write);
    ASSERT_NE(ours, nullptr);
    ASSERT_TRUE(ours->let_others_write());
    {
        other_program editor(tree_.path("MODS.STR"), FILE_APPEND_DATA | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_NE(editor.handle(), INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(editor.handle(), "c", 1, &written, nullptr));
        errno = 0;
        EXPECT_FALSE(ours->take_back()) << "refused while another program writes";
        EXPECT_EQ(errno, EBUSY);
    }
    ASSERT_TRUE(ours->let_others_write());
    ASSERT_TRUE(ours->take_back());
    other_program writer(tree_.path("MODS.STR"), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_EQ(writer.handle(), INVALID_HANDLE_VALUE);
    // The handle taken back writes and reads as before.
    ASSERT_TRUE(ours->write_at(3, "d", 1));
    ASSERT_TRUE(ours->flush());
    EXPECT_EQ(ours->length(), 4);
    ASSERT_TRUE(ours->close());
    EXPECT_EQ(tree_.read("MODS.STR"), "abcd");
}

TEST_F(windows_files, a_file_the_run_holds_opens_again_beside_its_handle_but_not_for_others) {
    ASSERT_TRUE(make_file("KALDERO.LOG", "line\r\n", open_mode::append));
    auto log = file::open("KALDERO.LOG", open_mode::append);
    ASSERT_NE(log, nullptr);
    // The run looks at how its own log ends while it appends to it.
    auto look = file::open("KALDERO.LOG", open_mode::read);
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->length(), 6);
    look.reset();
    // Another run of the program appends to the same log beside this one; every line lands
    // at the end, whole.
    {
        other_program second_run(tree_.path("KALDERO.LOG"), FILE_APPEND_DATA | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_NE(second_run.handle(), INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(second_run.handle(), "other\r\n", 7, &written, nullptr));
        ASSERT_TRUE(log->write("mine\r\n"));
    }
    EXPECT_EQ(tree_.read("KALDERO.LOG"), "line\r\nother\r\nmine\r\n");
    // Once the run's handle is closed, nothing of it lingers: another writer holds the file,
    // and the run's next open is refused.
    ASSERT_TRUE(log->close());
    other_program bbs(tree_.path("KALDERO.LOG"), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(bbs.handle(), INVALID_HANDLE_VALUE);
    errno = 0;
    EXPECT_EQ(file::open("KALDERO.LOG", open_mode::read), nullptr);
    EXPECT_EQ(errno, EBUSY);
}

TEST_F(windows_files, a_source_is_replaced_whole_and_its_backup_keeps_the_old_bytes) {
    tree_.write("bbs.c", "old\r\n");
    const auto old_identity = identity_of("BBS.C");
    ASSERT_TRUE(old_identity);
    ASSERT_TRUE(link_or_copy("BBS.C", "BBS.ORG"));
    ASSERT_TRUE(make_file("BBS.TMP", "new\r\n"));
    EXPECT_FALSE(make_file("BBS.TMP", "again")) << "a work file is made only where nothing is";
    EXPECT_EQ(errno, EEXIST);
    ASSERT_TRUE(copy_permissions("BBS.C", "BBS.TMP"));
    ASSERT_TRUE(rename_file("BBS.TMP", "BBS.C"));
    EXPECT_EQ(tree_.read("bbs.c"), "new\r\n");
    EXPECT_EQ(tree_.read("BBS.ORG"), "old\r\n");
    EXPECT_FALSE(tree_.exists("BBS.TMP"));
    // The backup is the old file itself under a second name, where the volume allows it.
    EXPECT_TRUE(identity_of("BBS.ORG")->same_file(*old_identity));
    EXPECT_FALSE(identity_of("BBS.C")->same_file(*old_identity));
    // The source kept its spelling on disk.
    EXPECT_EQ(regular_file_names("").value(), (std::vector<std::string>{"BBS.ORG", "bbs.c"}));
    EXPECT_FALSE(tree_.exists(work_record_name));
}

TEST_F(windows_files, a_file_with_a_second_name_or_no_regular_file_is_not_written) {
    tree_.write("A.C", "a");
    ASSERT_TRUE(link_or_copy("A.C", "A.ORG"));
    errno = 0;
    EXPECT_EQ(file::open("A.C", open_mode::read_write), nullptr);
    EXPECT_EQ(errno, EMLINK);
    EXPECT_TRUE(is_link("A.C"));
    EXPECT_NE(file::open("A.C", open_mode::read), nullptr);
    std::filesystem::create_directory(tree_.path("SUB"));
    for (open_mode mode : {open_mode::read, open_mode::replace}) {
        errno = 0;
        EXPECT_EQ(file::open("SUB", mode), nullptr);
        EXPECT_EQ(errno, EISDIR);
    }
    EXPECT_TRUE(std::filesystem::is_directory(tree_.path("SUB"))) << "an empty directory stays";
    EXPECT_EQ(is_regular_file("SUB"), std::optional<bool>(false));
    // A DOS device name opens a device, not a file.
    errno = 0;
    EXPECT_EQ(file::open("NUL", open_mode::read), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(windows_files, a_held_directory_cannot_be_renamed_away_meanwhile) {
    tree_.write("SRC/BBS.C", "x");
    const std::wstring from = tree_.path("SRC").wstring(), to = tree_.path("MOVED").wstring();
    {
        const auto hold = hold_directory_of("SRC\\BBS.C");
        ASSERT_NE(hold, nullptr);
        EXPECT_EQ(hold, hold_directory_of("src\\OTHER.C")) << "one hold per directory";
        EXPECT_FALSE(MoveFileW(from.c_str(), to.c_str()));
        // The steps of the pass go on inside it.
        ASSERT_TRUE(make_file("SRC\\BBS.TMP", "y"));
        EXPECT_TRUE(rename_file("SRC\\BBS.TMP", "SRC\\BBS.C"));
    }
    EXPECT_TRUE(MoveFileW(from.c_str(), to.c_str()));
}

TEST_F(windows_files, the_directory_lock_refuses_a_second_holder_and_goes_with_the_run) {
    ASSERT_EQ(lock_directory(""), lock_result::locked);
    EXPECT_EQ(lock_directory("."), lock_result::locked) << "the same directory by another name";
    // Another run of the program: its own handle of the lock file, and its lock on it.
    const std::filesystem::path lock_file = tree_.path("KALDERO.LCK");
    {
        other_program second(lock_file, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_NE(second.handle(), INVALID_HANDLE_VALUE);
        OVERLAPPED whole{};
        EXPECT_FALSE(LockFileEx(
            second.handle(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    }
    release_directory_locks();
    EXPECT_FALSE(std::filesystem::exists(lock_file));
    // Held by another program, the lock is busy for us.
    temp_tree other;
    ASSERT_EQ(lock_directory(other.root().string()), lock_result::locked);
    const std::string other_dir = other.root().string();
    release_directory_locks();
    HANDLE theirs =
        CreateFileW((other.root() / "KALDERO.LCK").wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(theirs, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    ASSERT_TRUE(
        LockFileEx(theirs, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole));
    EXPECT_EQ(lock_directory(other_dir), lock_result::busy);
    CloseHandle(theirs);
    EXPECT_EQ(lock_directory(other_dir), lock_result::locked);
    EXPECT_EQ(lock_directory(tree_.path("MISSING").string()), lock_result::absent);
}

TEST_F(windows_files, a_path_longer_than_max_path_is_made_read_replaced_and_backed_up) {
    std::string dos = "TC";
    std::filesystem::path dir = tree_.path("TC");
    std::filesystem::create_directory(dir);
    while (dos.size() < 300) {
        const std::string part = "DIRECTORY_" + std::to_string(dos.size());
        dos += "\\" + part;
        ASSERT_TRUE(CreateDirectoryW(win32::native(win32::absolute(dos)).c_str(), nullptr))
            << GetLastError();
    }
    ASSERT_GT(win32::absolute(dos).size(), 300u);
    const std::string source = dos + "\\BBS.C";
    ASSERT_TRUE(make_file(source, "old\r\n", open_mode::replace));
    EXPECT_EQ(read_all(source), "old\r\n");
    ASSERT_TRUE(link_or_copy(source, dos + "\\BBS.ORG"));
    ASSERT_TRUE(make_file(dos + "\\BBS.TMP", "new\r\n"));
    ASSERT_TRUE(rename_file(dos + "\\BBS.TMP", source));
    EXPECT_EQ(read_all(source), "new\r\n");
    EXPECT_EQ(read_all(dos + "\\BBS.ORG"), "old\r\n");
    EXPECT_EQ(is_regular_file(source), std::optional<bool>(true));
    EXPECT_EQ(regular_file_names(dos).value(), (std::vector<std::string>{"BBS.C", "BBS.ORG"}));
    const auto held = hold_directory_of(source);
    EXPECT_NE(held, nullptr);
}

TEST_F(windows_files, a_reparse_point_is_never_followed_where_we_write) {
    tree_.write("REAL.C", "real");
    const std::wstring link = tree_.path("LINK.C").wstring();
    // Wine answers the call but makes no link (nor any reparse point): nothing to test there.
    const BOOL made = CreateSymbolicLinkW(link.c_str(), tree_.path("REAL.C").wstring().c_str(),
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no symbolic links or reparse points here";
    EXPECT_TRUE(is_link("LINK.C"));
    EXPECT_EQ(read_all("LINK.C"), "real") << "reading follows the link";
    errno = 0;
    EXPECT_EQ(file::open("LINK.C", open_mode::read_write), nullptr);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(entry_identity_of("LINK.C")->same_file(*identity_of("REAL.C")));
    // A work file made at the link's name replaces the link, not what it leads to.
    ASSERT_TRUE(make_file("LINK.C", "work"));
    EXPECT_FALSE(is_link("LINK.C"));
    EXPECT_EQ(tree_.read("REAL.C"), "real");
    EXPECT_EQ(tree_.read("LINK.C"), "work");
}

TEST_F(windows_files, names_are_code_page_437_bytes_on_disk_as_unicode) {
    const std::string name = "CAF\x90.C";  // 0x90: E with acute accent
    ASSERT_TRUE(make_file(name, "x", open_mode::replace));
    EXPECT_TRUE(std::filesystem::exists(tree_.root() / L"CAF\u00C9.C"));
    EXPECT_EQ(regular_file_names("").value(), std::vector<std::string>{name});
    // Every byte comes back as it went.
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    EXPECT_EQ(win32::narrow(win32::wide(all)), all);
    EXPECT_EQ(win32::wide("\xB0\xDB\xE1"), L"\u2591\u2588\u00DF");
}

TEST_F(windows_files, drive_letters_are_native_unless_a_variable_maps_them) {
    EXPECT_EQ(host_path("C:\\TC\\BBS.C"), "C:\\TC\\BBS.C");
    EXPECT_EQ(unmapped_drive("C:\\TC\\BBS.C"), 0);
    _putenv_s("KALDERO_DRIVE_C", tree_.root().string().c_str());
    tree_.write("TC/bbs.c", "x");
    EXPECT_EQ(host_path("C:\\TC\\BBS.C"), tree_.root().string() + "\\TC\\bbs.c");
    EXPECT_EQ(read_all("C:/tc/BBS.C"), "x");
    _putenv_s("KALDERO_DRIVE_C", "");
    const name_match found = match_name("tc\\BBS.C");
    EXPECT_FALSE(found.exact);
    EXPECT_FALSE(found.ambiguous());
    EXPECT_EQ(found.host, "TC\\bbs.c");  // each name as the disk spells it
    EXPECT_TRUE(match_name("TC\\bbs.c").exact);
}

}  // namespace
}  // namespace kaldero::platform

#endif  // _WIN32
