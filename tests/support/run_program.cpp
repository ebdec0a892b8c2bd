/*
 * Both public functions go through run, which fills the child's options, starts it, waits for its
 * end and copies that into the result; they differ in the permission flag and in whether the
 * caller can change the environment.
 */
#include "tests/support/run_program.h"

#include "tests/support/child_process.h"

namespace kaldero::testing {

namespace {

program_result run(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, bool bound_by_permissions) {
    child_options options;
    options.cwd = cwd;
    options.keep_output = true;
    options.bound_by_permissions = bound_by_permissions;
    for (const auto& [name, value] : env)
        options.env[name] = value.empty() ? std::nullopt : std::optional<std::string>(value);
    child_process child(KALDERO_BINARY, args, options);
    // A failed start gives exit_code -1 with signal 0, while a kill by a signal has its number
    // there.
    if (!child.started()) return {};
    const child_end& end = child.wait();
    // Filled by position: out and err are both texts, so swapping them would still compile.
    return {end.exit_code, end.signal, end.out, end.err};
}

}  // namespace

program_result run_kaldero(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    return run(cwd, args, env, false);
}

program_result run_kaldero_bound_by_permissions(const std::filesystem::path& cwd,
                                                const std::vector<std::string>& args) {
    return run(cwd, args, {}, true);
}

}  // namespace kaldero::testing
