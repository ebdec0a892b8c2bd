// A disk double that hands every call to the disk it wraps and notes those that open, look at
// or change a file as lines ("open SRC\BBS.C read"), so that a test sees which of them a
// decorator passes on, and with which paths.
#pragma once

#include <string>
#include <vector>

#include "platform/disk.h"

namespace kaldero::testing {

class recording_disk final : public platform::forwarding_disk {
public:
    explicit recording_disk(platform::disk& inner) : forwarding_disk(inner) {}

    // The calls noted so far, in their order.
    std::vector<std::string> calls;
    // Calls whose line starts with `what` ("open ", "rename_file ").
    std::vector<std::string> calls_of(const std::string& what) const;

    std::unique_ptr<platform::file> open(std::string_view dos_path, platform::open_mode mode) override;
    bool rename_file(std::string_view from, std::string_view to) override;
    bool link_or_copy(std::string_view from, std::string_view to) override;
    bool remove_file(std::string_view dos_path) override;
    bool remove_same_file(std::string_view dos_path, const platform::file_identity& identity) override;
    bool copy_permissions(std::string_view from, std::string_view to) override;
    bool stat(std::string_view dos_path, platform::entry_facts& facts) override;

private:
    void note(const char* what, std::string_view a, std::string_view b = {});
};

}  // namespace kaldero::testing
