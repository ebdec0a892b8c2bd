/*
 * Keeps one process-wide hook and passes it each moment reached, with the path resolved to host
 * spelling.
 */
#include "platform/moments.h"

#include "platform/paths.h"

namespace kaldero::platform {

namespace {

moment_hook hook;

}  // namespace

void set_moment_hook(moment_hook h) { hook = std::move(h); }

void reach_moment(std::string_view moment, std::string_view dos_path) {
    if (hook) hook(moment, host_path(dos_path));
}

}  // namespace kaldero::platform
