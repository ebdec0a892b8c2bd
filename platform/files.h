// Files by handle, file dates, and the few whole-file operations the program needs.
//
// Every operation takes a DOS-spelled path (see paths.h). These are the host's own; the layers
// above reach them through the run's disk (disk.h), where a test can put a failing one. Nothing
// here writes a message: failures are results, and errno is left as the failing call set it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"

namespace kaldero::platform {

// A file's last-write date and time in the fields DOS keeps (local time).
struct dos_file_time {
    unsigned month = 0;        // 1-12
    unsigned day = 0;          // 1-31
    unsigned year = 0;         // year minus 1980, clamped to 0..127
    unsigned hour = 0;         // 0-23
    unsigned minute = 0;       // 0-59
    unsigned two_seconds = 0;  // seconds divided by two, rounded down
    bool operator==(const dos_file_time&) const = default;
};

// Only regular files open: a directory, FIFO, device or socket fails (a FIFO never blocks the
// open). A file the program makes is always created afresh under its own name, never through a
// link (a symbolic link, a reparse point) planted there: an existing file of that name opens (links to it followed) only
// where the mode reads it. A mode that writes an existing file in place opens neither a
// symbolic link (ELOOP) nor a file with a second name (EMLINK).
enum class open_mode {
    read,               // existing file, reading only
    read_write,         // existing file, reading and writing
    read_write_create,  // reading and writing, created (rw for everybody, less umask) when missing
    create,             // a new work file, writing only (see work_record_name): a link at the
                        // name is removed first, any other entry fails the open (EEXIST)
    replace,            // a new file, writing only, under a name the program alone writes (its
                        // reports): whatever entry had the name is removed first
    append,             // created when missing, every write goes to the end
};

struct host_access;  // the host code's way to a handle (files.cpp alone)
struct flushes_in_flight;

// An open file. Closed by close() or by the destructor (whose result is lost). The host's own
// files implement it (files_host.h), and a disk that stands between a run and the host may
// hand out files of its own over them.
class file {
public:
    // The host's own file (see disk.h for the run's way to a file).
    static std::unique_ptr<file> open(std::string_view dos_path, open_mode mode);

    virtual ~file() = default;
    file(const file&) = delete;
    file& operator=(const file&) = delete;

    // Bytes read (0 at the end of the file), or -1 on error.
    virtual long read(void* buffer, std::size_t size) = 0;
    // True only when all `size` bytes were written.
    virtual bool write(const void* buffer, std::size_t size) = 0;
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    virtual bool seek(std::int64_t offset) = 0;
    // seek(offset) then write(buffer, size), in one system call: a failing disk is asked about
    // the seek first, then about the write, as for the two calls. The file position afterwards
    // is unspecified, so a read must seek first.
    virtual bool write_at(std::int64_t offset, const void* buffer, std::size_t size) = 0;
    // Current length of the file, or -1 on error.
    virtual std::int64_t length() = 0;
    // Cuts the file to `length` bytes (or lengthens it with zeros); a write, for a failing disk.
    virtual bool set_length(std::int64_t length) = 0;
    // Pushes the data and the file's length to the disk, waiting until they are there.
    virtual bool flush() = 0;
    // Starts writing the data written so far back to the disk, without waiting for it (where
    // the system offers that): a later flush of the file then has little left to wait for.
    // Only a hint, given by a helper thread (the file is not flushed nor closed before it
    // is given); a failed write-back shows in that flush.
    virtual void start_write_back() = 0;
    // The volume holding the file, or nothing when it cannot be told.
    virtual std::optional<std::uint64_t> volume() = 0;
    virtual std::optional<file_identity> identity() = 0;
    virtual std::optional<file_version> version() = 0;
    // What the handle tells of the open file (its kind, identity, names, owner and mode).
    virtual std::optional<entry_facts> facts() = 0;
    virtual bool close() = 0;
    // While the program leaves a file it keeps open alone (between passes), other programs
    // may write it as if it were closed; taken back, they are kept out again, and false (errno
    // set, the file still open) says one is writing it now. Where an open file never keeps
    // other writers out, both are no-ops.
    virtual bool let_others_write() = 0;
    virtual bool take_back() = 0;
    virtual std::optional<dos_file_time> last_write() = 0;
    virtual bool is_open() const = 0;
    // The file had no write permission for anyone (the DOS read-only attribute) when opened.
    virtual bool read_only() const = 0;
    // Whether the name opened was a symbolic link, as the open's own look at it saw; nothing
    // when the open did not look at the entry itself.
    virtual std::optional<bool> named_by_link() const = 0;
    // The version the open itself saw of the file (what version() told right then).
    virtual const file_version& opened_version() const = 0;

protected:
    file() = default;
};

// One barrier for many files: the data of each (with the length a reader needs) pushed to the
// disk, the flushes waited for in parallel from a few threads (one after
// the other where no thread can be started). Element i tells whether files[i] made it; a null
// file, or one that is not the host's own, fails.
std::vector<bool> flush_together(const std::vector<file*>& files);
// flush_together in two halves, so that the caller works on while the files are pushed: the
// flushes start here on helper threads,
// each on a second descriptor of its file (the files may be closed meanwhile); the end waits
// for them and tells as flush_together does.
std::shared_ptr<flushes_in_flight> start_flush_together(const std::vector<file*>& files);
std::vector<bool> end_flush_together(const std::shared_ptr<flushes_in_flight>& flushes);

bool file_exists(std::string_view dos_path);
bool is_directory(std::string_view dos_path);
// True when the path names something (links followed) that is not a regular file.
bool exists_but_not_regular(std::string_view dos_path);
// What the three above tell, from one look: nothing when the path names nothing, else whether
// what it names (links followed) is a regular file.
std::optional<bool> is_regular_file(std::string_view dos_path);
// The identity of what the path names, links followed; nothing when it cannot be told.
std::optional<file_identity> identity_of(std::string_view dos_path);
// The same without following a link the path itself is (the link's own identity).
std::optional<file_identity> entry_identity_of(std::string_view dos_path);
// The version of what the path names, links followed; nothing when it cannot be told. `host`,
// when given, gets the host path the name resolves to.
std::optional<file_version> version_of(std::string_view dos_path, std::string* host = nullptr);
// The DOS fields of a version's last write.
dos_file_time last_write_of(const file_version& version);
// True when the path itself is a link (symbolic link, reparse point), or a regular file with more than one name: a
// file the program must not write in place.
bool is_link(std::string_view dos_path);
// A path that is a symbolic link: the host path of the file it leads to (the links resolved);
// any other path as it is.
std::string through_links(std::string_view dos_path);
// Removes a work file this run made (open_mode::create), after checking that the name still
// holds that very file; any other entry stays (false, errno EPERM for a name the run made
// nothing at, EEXIST for a file that took the name since).
bool remove_file(std::string_view dos_path);
// Removes the file at the path when it is still the file of that identity (a file this run put
// there and has open); any other entry stays (false, errno EEXIST).
bool remove_same_file(std::string_view dos_path, const file_identity& identity);
// Renames in one atomic step, replacing the target; an existing target (found ignoring case)
// keeps its on-disk spelling. A work file this run made is renamed only while its name still
// holds that very file (else false, errno EEXIST).
bool rename_file(std::string_view from, std::string_view to);
// Makes `to` a second name of `from` (a hard link), replacing an existing `to`; where links are
// not possible, a flushed byte-for-byte copy is made instead.
bool link_or_copy(std::string_view from, std::string_view to);
// Gives `to` the owner and group of `from`, as far as the user may set them, and its permission
// bits (both must exist); false when the bits could not be set, or the owner for another reason
// than a lack of the right.
bool copy_permissions(std::string_view from, std::string_view to);
// The record of the work files in flight, in the working directory. Every work file a run
// makes (open_mode::create) is noted there before and after it is made, and again when it is
// renamed or removed, so that the next run can tell a killed run's leftover at a work name
// (removed then, as the run's own) from a file someone else put there (which stays: the make
// fails with EEXIST). Only safe with the working directory locked.
inline constexpr const char* work_record_name = "KALDERO.WRK";
// At the end of a run: the record goes when nothing it lists is still there, else keeps only
// what is.
void settle_work_record();
// The record as a new process finds it: nothing read, nothing noted.
void forget_work_record();
// The directory of a path held open for the steps of a pass: while a hold is alive, every
// create, link, rename, removal, permission change and look at an entry in that directory goes
// through the handle of the directory opened when it was taken, so that a directory renamed or swapped for a
// link meanwhile cannot send a later step elsewhere. Holds of one directory are shared; nothing
// when it cannot be opened (the steps then go by path).
class directory_hold {
public:
    ~directory_hold();
    directory_hold(const directory_hold&) = delete;
    directory_hold& operator=(const directory_hold&) = delete;

private:
    friend std::shared_ptr<directory_hold> hold_directory_of(std::string_view dos_path);
    friend struct host_access;
    directory_hold(std::intptr_t handle, std::string key) : handle_(handle), key_(std::move(key)) {}
    std::intptr_t handle_ = -1;  // the host's handle of the directory, opaque here
    std::string key_;
};
std::shared_ptr<directory_hold> hold_directory_of(std::string_view dos_path);
// Splits a time in seconds since 1970 (UTC) into the DOS fields in local time.
dos_file_time dos_time_from_epoch(std::int64_t seconds);
// Pushes a directory's entries (renames, new names) to the disk.
bool flush_directory_of(std::string_view dos_path);
// Notes the directory of the path, to be pushed by flush_noted_directories: a run that renames
// hundreds of files in one directory pushes that directory once instead of once per file.
void flush_directory_later(std::string_view dos_path);
// Pushes every noted directory to the disk and forgets them; true when all of them made it
// (else *failed, when given, names the first that did not).
bool flush_noted_directories(std::string* failed = nullptr);

// An exclusive lock on a directory itself, held until the process ends (or the locks are
// released): two runs never work in the same directory at once.
enum class lock_result {
    locked,       // held now (or already held through another name of the same directory)
    busy,         // another process holds it
    unsupported,  // the file system cannot lock, or the directory cannot be opened to lock it
    absent,       // no such directory: nothing to lock
    failed,       // the lock failed otherwise (errno tells)
};
lock_result lock_directory(std::string_view dos_dir);
// The process's working directory as a host path ("." when it cannot be told).
std::string working_directory();
void release_directory_locks();
// The bytes of the regular file at a host path when it holds no more than `limit` of them;
// nothing otherwise, or when it cannot be read (a FIFO never blocks it). The program's own look
// ahead, not a step of the run.
std::optional<std::string> read_host_file(const std::string& host, std::size_t limit);
// Removes "NAME.lnk<digits>" entries a killed run left in the directory: the temporary second
// names of backups (see link_or_copy). Only safe with the directory locked.
void remove_leftover_link_names(std::string_view dos_dir);

}  // namespace kaldero::platform
