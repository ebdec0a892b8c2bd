/*
 * Passes disk and file calls on to an underlying disk and lets the one chosen by the armed plan
 * fail on the way. A call that can fail asks should_fail for its kinds of operation; that counts
 * the ask and, when the plan's turn has come, sets errno or throws. open wraps the file it gets in
 * a failing_file, so operations on the handle use the same counters, and the disk must outlive its
 * files. The order of the asks within a method decides which one a plan hits, so changing it moves
 * the failure.
 */
#include "tests/support/failing_disk.h"

#include <cerrno>
#include <new>

namespace kaldero::testing {

namespace {

// A plan for open does not touch the other modes; those are counted as create.
file_op open_kind(platform::open_mode mode) {
    return mode == platform::open_mode::read || mode == platform::open_mode::read_write ? file_op::open
                                                                                        : file_op::create;
}

// Gives one key to different spellings of a directory: "c:/bbs/x.dat" and "C:\BBS\Y.DAT" both give
// "C:\BBS\". A path without a separator gives an empty key, since npos + 1 is 0. Letters outside
// ASCII are left as they are.
std::string directory_key(std::string_view dos_path) {
    std::string key(dos_path.substr(0, dos_path.find_last_of("\\/:") + 1));
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '/') c = '\\';
    }
    return key;
}

// An open file of the failing disk: every handle operation asks it first.
class failing_file final : public platform::file {
public:
    failing_file(failing_disk& disk, std::unique_ptr<platform::file> inner)
        : disk_(disk), inner_(std::move(inner)) {}
    // For flushes_asked, which must hand the underlying disk its own file and not this wrapper.
    platform::file& inner() { return *inner_; }

    using file::write;
    long read(void* buffer, std::size_t size) override {
        return disk_.should_fail(file_op::read) ? -1 : inner_->read(buffer, size);
    }
    bool write(const void* buffer, std::size_t size) override {
        bool short_write = false;
        if (!disk_.should_fail(file_op::write, &short_write)) return inner_->write(buffer, size);
        // Half the bytes really reach the file, rounded down (2 of 5), and the call still reports
        // failure.
        if (short_write) written_in_part([&] { inner_->write(buffer, size / 2); });
        return false;
    }
    bool seek(std::int64_t offset) override { return !disk_.should_fail(file_op::seek) && inner_->seek(offset); }
    bool write_at(std::int64_t offset, const void* buffer, std::size_t size) override {
        // One write_at counts as a seek and as a write; when the seek fails, the write is not
        // counted.
        if (disk_.should_fail(file_op::seek)) return false;
        bool short_write = false;
        if (!disk_.should_fail(file_op::write, &short_write)) return inner_->write_at(offset, buffer, size);
        if (short_write) written_in_part([&] { inner_->write_at(offset, buffer, size / 2); });
        return false;
    }
    std::int64_t length() override { return inner_->length(); }
    bool set_length(std::int64_t length) override {
        // Counted as a write, but without asking for a short one: a plan for a short write makes
        // it fail with the length unchanged.
        return !disk_.should_fail(file_op::write) && inner_->set_length(length);
    }
    bool flush() override { return !disk_.should_fail(file_op::flush) && inner_->flush(); }
    void start_write_back() override { inner_->start_write_back(); }
    std::optional<std::uint64_t> volume() override { return inner_->volume(); }
    std::optional<platform::file_identity> identity() override { return inner_->identity(); }
    std::optional<platform::file_version> version() override { return inner_->version(); }
    // A look at the open file's entry through its handle.
    std::optional<platform::entry_facts> facts() override {
        if (disk_.should_fail(file_op::stat)) return std::nullopt;
        return inner_->facts();
    }
    // A failed close releases the file all the same, as a real one does.
    bool close() override {
        const bool fail = disk_.should_fail(file_op::close);
        // The real close below may change errno, so the planned value is kept aside and put back.
        const int error = errno;
        const bool closed = inner_->close();
        if (!fail) return closed;
        errno = error;
        return false;
    }
    bool let_others_write() override { return inner_->let_others_write(); }
    bool take_back() override { return inner_->take_back(); }
    std::optional<platform::dos_file_time> last_write() override { return inner_->last_write(); }
    bool is_open() const override { return inner_->is_open(); }
    bool read_only() const override { return inner_->read_only(); }
    // What the open saw: no call of its own.
    std::optional<bool> named_by_link() const override { return inner_->named_by_link(); }
    const platform::file_version& opened_version() const override { return inner_->opened_version(); }

private:
    // The part a write cut short leaves, with the failure's errno kept.
    template <typename Write>
    static void written_in_part(Write write) {
        const int error = errno;
        write();
        errno = error;
    }

    failing_disk& disk_;
    std::unique_ptr<platform::file> inner_;
};

// The files a barrier hands on: each asked about in its order, a failing one left out (as a
// null file, which fails).
std::vector<platform::file*> flushes_asked(failing_disk& disk, const std::vector<platform::file*>& files) {
    // Holds one entry for each file given, in the same order, so a result can be matched to its
    // file by position.
    std::vector<platform::file*> inner;
    inner.reserve(files.size());
    for (platform::file* f : files) {
        // A null file is passed on without an ask and so does not advance the flush count.
        if (f == nullptr || disk.should_fail(file_op::flush)) {
            inner.push_back(nullptr);
            continue;
        }
        // A file that did not come from a failing disk is handed on as it is.
        auto* ours = dynamic_cast<failing_file*>(f);
        inner.push_back(ours != nullptr ? &ours->inner() : f);
    }
    return inner;
}

}  // namespace

const char* op_name(file_op op) {
    switch (op) {
        case file_op::open: return "open";
        case file_op::create: return "create";
        case file_op::read: return "read";
        case file_op::write: return "write";
        case file_op::seek: return "seek";
        case file_op::flush: return "flush";
        case file_op::rename: return "rename";
        case file_op::link: return "link";
        case file_op::remove: return "remove";
        case file_op::close: return "close";
        case file_op::lock: return "lock";
        case file_op::chmod: return "chmod";
        case file_op::chown: return "chown";
        case file_op::stat: return "stat";
        case file_op::list: return "list";
        case file_op::resolve: return "resolve";
        // Not an operation but the number of them, so it has no name and falls through to "?".
        case file_op::count_: break;
    }
    return "?";
}

// Starts afresh: the counts go back to zero and each directory is asked about again, so nth is
// counted from this call.
void failing_disk::arm(const fault_plan& plan) {
    plan_ = plan;
    armed_ = plan.nth > 0;
    fired_ = false;
    counts_.fill(0);
    listed_.clear();
}

// This clears fired_ and the counts too, so a test must read them first. It relies on a default
// plan having an nth that is not above zero.
void failing_disk::disarm() { arm(fault_plan{}); }

bool failing_disk::should_fail(file_op op, bool* short_write) {
    if (short_write != nullptr) *short_write = false;
    // Counted from 1, and also while no plan is armed or the plan names another operation.
    const long n = ++counts_[static_cast<std::size_t>(op)];
    if (!armed_ || plan_.op != op) return false;
    // With nth 3 the first two pass and the third fails; the fourth passes again unless
    // every_later is set.
    if (n != plan_.nth && !(plan_.every_later && n > plan_.nth)) return false;
    fired_ = true;
    // Thrown after fired_ is set and with errno untouched, so it leaves the calling method as an
    // exception and not as a failed result.
    if (plan_.how == failure::out_of_memory) throw std::bad_alloc();
    // A failure without an errno would leave callers reporting a stale one.
    errno = plan_.error != 0 ? plan_.error : EIO;
    // A caller that passes no pointer sees a plain failure for the same plan.
    if (short_write != nullptr && op == file_op::write && plan_.how == failure::short_write) *short_write = true;
    return true;
}

bool failing_disk::resolves(std::string_view dos_path) {
    // Two files in one directory cost a single list ask. The directory is noted before the ask, so
    // it is not asked about again until the next arm, even when its listing failed.
    if (!listed_.insert(directory_key(dos_path)).second) return true;
    return !should_fail(file_op::list);
}

std::unique_ptr<platform::file> failing_disk::open(std::string_view dos_path, platform::open_mode mode) {
    // The first open in a directory asks for open or create, then list, then stat once the real
    // open succeeded. A later one in the same directory skips the list.
    if (should_fail(open_kind(mode)) || !resolves(dos_path)) return nullptr;
    std::unique_ptr<platform::file> inner = target().open(dos_path, mode);
    if (!inner) return nullptr;
    // The host looks at what it opened: a failed look closes it again.
    if (should_fail(file_op::stat)) {
        // The file was really opened, so a create that fails here can leave its new file on the
        // disk. errno is saved because the close may change it.
        const int error = errno;
        inner->close();
        errno = error;
        return nullptr;
    }
    return std::make_unique<failing_file>(*this, std::move(inner));
}

std::vector<bool> failing_disk::flush_together(const std::vector<platform::file*>& files) {
    return target().flush_together(flushes_asked(*this, files));
}

std::shared_ptr<platform::flushes_in_flight> failing_disk::start_flush_together(
    const std::vector<platform::file*>& files) {
    return target().start_flush_together(flushes_asked(*this, files));
}

bool failing_disk::rename_file(std::string_view from, std::string_view to) {
    // The real rename runs after every ask has passed, so a planned failure leaves both names as
    // they were. Within one directory the two resolves calls cost at most one list ask.
    return !should_fail(file_op::rename) && resolves(from) && resolves(to) && target().rename_file(from, to);
}

bool failing_disk::link_or_copy(std::string_view from, std::string_view to) {
    return !should_fail(file_op::link) && resolves(from) && resolves(to) && !should_fail(file_op::stat) &&
           target().link_or_copy(from, to);
}

bool failing_disk::remove_file(std::string_view dos_path) {
    return !should_fail(file_op::remove) && looks_at(dos_path) && target().remove_file(dos_path);
}

bool failing_disk::remove_same_file(std::string_view dos_path, const platform::file_identity& identity) {
    return !should_fail(file_op::remove) && looks_at(dos_path) && target().remove_same_file(dos_path, identity);
}

bool failing_disk::copy_permissions(std::string_view from, std::string_view to) {
    // chown is asked before chmod, and both before the real call, so a failure of either leaves
    // the target's permissions unchanged.
    return resolves(from) && looks_at(to) && !should_fail(file_op::chown) && !should_fail(file_op::chmod) &&
           target().copy_permissions(from, to);
}

bool failing_disk::stat(std::string_view dos_path, platform::entry_facts& facts) {
    return looks_at(dos_path) && target().stat(dos_path, facts);
}

std::optional<platform::file_identity> failing_disk::entry_identity_of(std::string_view dos_path) {
    if (!looks_at(dos_path)) return std::nullopt;
    return target().entry_identity_of(dos_path);
}

std::optional<platform::file_version> failing_disk::version_of(std::string_view dos_path, std::string* host) {
    if (!looks_at(dos_path)) {
        // The host path is filled in on failure too, so the caller can still name the file in a
        // message.
        if (host != nullptr) *host = target().host_path(dos_path);
        return std::nullopt;
    }
    return target().version_of(dos_path, host);
}

bool failing_disk::is_link(std::string_view dos_path) { return looks_at(dos_path) && target().is_link(dos_path); }

std::string failing_disk::through_links(std::string_view dos_path) {
    // A failed look gives back the path as it came; this result alone does not tell a failure from
    // a path without links.
    if (!looks_at(dos_path)) return std::string(dos_path);
    return target().through_links(dos_path);
}

std::optional<std::vector<std::string>> failing_disk::regular_file_names(std::string_view dos_dir) {
    // Counted at each call, unlike the listing in resolves, which is counted once for each
    // directory.
    if (should_fail(file_op::list)) return std::nullopt;
    return target().regular_file_names(dos_dir);
}

platform::name_match failing_disk::match_name(std::string_view dos_path) {
    platform::name_match match = target().match_name(dos_path);
    // A failed look leaves the identity untold, as the host's match does then: the caller asks.
    if (match.identity && should_fail(file_op::stat)) match.identity.reset();
    return match;
}

platform::lock_result failing_disk::lock_directory(std::string_view dos_dir) {
    // On a planned failure the real lock is not taken, and the plan's errno picks the result:
    // EWOULDBLOCK gives busy, ENOLCK unsupported, and the default EIO failed.
    if (!should_fail(file_op::lock)) return target().lock_directory(dos_dir);
    // As the host tells a refused lock.
    switch (errno) {
        case EWOULDBLOCK: return platform::lock_result::busy;
        case ENOLCK:
        case EOPNOTSUPP:
        case EINVAL:
        case ENOSYS:
        case EBADF: return platform::lock_result::unsupported;
        default: return platform::lock_result::failed;
    }
}

std::shared_ptr<platform::directory_hold> failing_disk::hold_directory_of(std::string_view dos_path) {
    if (should_fail(file_op::resolve)) return nullptr;
    return target().hold_directory_of(dos_path);
}

bool failing_disk::flush_directory_of(std::string_view dos_path) {
    return !should_fail(file_op::flush) && target().flush_directory_of(dos_path);
}

void failing_disk::flush_directory_later(std::string_view dos_path) {
    // Keeps just the first directory noted since the last flush, as the one to name when the flush
    // fails: "C:\BBS\X.DAT" gives "C:\BBS\", and a bare name gives ".".
    if (first_noted_.empty()) {
        const std::size_t end = dos_path.find_last_of("\\/:");
        first_noted_ = end == std::string_view::npos ? std::string(".") : std::string(dos_path.substr(0, end + 1));
    }
    target().flush_directory_later(dos_path);
}

bool failing_disk::flush_noted_directories(std::string* failed) {
    const std::string first = std::move(first_noted_);
    // A moved-from string has an unspecified value, so it is cleared explicitly; the next noted
    // directory must find it empty.
    first_noted_.clear();
    // With nothing noted, no flush is counted.
    if (first.empty() || !should_fail(file_op::flush)) return target().flush_noted_directories(failed);
    // The noted directories are forgotten all the same, as after a failed push.
    const int error = errno;
    // Run for its effect of emptying the underlying disk's list; its result is dropped and errno
    // restored, so the caller sees the planned failure.
    target().flush_noted_directories(nullptr);
    if (failed != nullptr) *failed = first;
    errno = error;
    return false;
}

std::string failing_disk::host_path_to_read(std::string_view dos_path) {
    // Counts as an open, and as a list for a directory not yet seen; an empty string stands for
    // failure.
    if (should_fail(file_op::open) || !resolves(dos_path)) return {};
    return target().host_path_to_read(dos_path);
}

}  // namespace kaldero::testing
