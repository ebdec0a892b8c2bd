// The wording of error numbers on Windows. The C library's own texts differ from a Linux host's
// for many numbers (its EBUSY is "Resource device"): the log takes those of
// glibc for every number the program can meet, so that it reads the same on both hosts.
#include <cerrno>

#include "platform/diagnostics.h"

namespace kaldero::platform {

std::string error_text(int error_number) {
    switch (error_number) {
        case 0: return "Success";
        case EPERM: return "Operation not permitted";
        case ENOENT: return "No such file or directory";
        case ESRCH: return "No such process";
        case EINTR: return "Interrupted system call";
        case EIO: return "Input/output error";
        case ENXIO: return "No such device or address";
        case E2BIG: return "Argument list too long";
        case ENOEXEC: return "Exec format error";
        case EBADF: return "Bad file descriptor";
        case ECHILD: return "No child processes";
        case EAGAIN: return "Resource temporarily unavailable";
        case ENOMEM: return "Cannot allocate memory";
        case EACCES: return "Permission denied";
        case EFAULT: return "Bad address";
        // A sharing violation: a BBS or an emulator holds the file open.
        case EBUSY: return "in use by another program";
        case EEXIST: return "File exists";
        case EXDEV: return "Invalid cross-device link";
        case ENODEV: return "No such device";
        case ENOTDIR: return "Not a directory";
        case EISDIR: return "Is a directory";
        case EINVAL: return "Invalid argument";
        case ENFILE: return "Too many open files in system";
        case EMFILE: return "Too many open files";
        case ENOTTY: return "Inappropriate ioctl for device";
        case EFBIG: return "File too large";
        case ENOSPC: return "No space left on device";
        case ESPIPE: return "Illegal seek";
        case EROFS: return "Read-only file system";
        case EMLINK: return "Too many links";
        case EPIPE: return "Broken pipe";
        case EDOM: return "Numerical argument out of domain";
        case ERANGE: return "Numerical result out of range";
        case EDEADLK: return "Resource deadlock avoided";
        case ENAMETOOLONG: return "File name too long";
        case ENOLCK: return "No locks available";
        case ENOSYS: return "Function not implemented";
        case ENOTEMPTY: return "Directory not empty";
        case EILSEQ: return "Invalid or incomplete multibyte or wide character";
        case ELOOP: return "Too many levels of symbolic links";
        case EOVERFLOW: return "Value too large for defined data type";
        case ENOTSUP: return "Operation not supported";
        case ECANCELED: return "Operation canceled";
        case ETIMEDOUT: return "Connection timed out";
        default: return "Unknown error " + std::to_string(error_number);
    }
}

}  // namespace kaldero::platform
