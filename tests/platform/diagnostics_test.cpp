#include "platform/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kaldero::platform {
namespace {

// A log names a refused file operation's reason in the same words on every host.
TEST(ErrorText, TheWordingOfALinuxHostOnEveryHost) {
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory"}, {EACCES, "Permission denied"},
        {EEXIST, "File exists"},               {ENOSPC, "No space left on device"},
        {EISDIR, "Is a directory"},            {ENOTDIR, "Not a directory"},
        {EROFS, "Read-only file system"},      {EMFILE, "Too many open files"},
        {ENAMETOOLONG, "File name too long"},  {ELOOP, "Too many levels of symbolic links"},
        {ENOTEMPTY, "Directory not empty"},    {EXDEV, "Invalid cross-device link"},
        {EIO, "Input/output error"},           {EINVAL, "Invalid argument"},
        {EFBIG, "File too large"},             {EPERM, "Operation not permitted"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.number), c.text) << c.number;
}

TEST(ErrorText, AFileHeldOpenByAnotherProgram) {
#ifdef _WIN32
    // A sharing violation comes as EBUSY: a BBS or an emulator has the file open.
    EXPECT_EQ(error_text(EBUSY), "in use by another program");
#else
    EXPECT_EQ(error_text(EBUSY), "Device or resource busy");
#endif
}

}  // namespace
}  // namespace kaldero::platform
