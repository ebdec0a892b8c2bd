#include "tracking/called_records.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/dos_text.h"
#include "common/pick_list.h"
#include "platform/paths.h"
#include "common/text_files.h"
#include "platform/threads.h"
#include "text/stringx_calls.h"
#include "tracking/batch.h"

namespace kaldero {

namespace {

// Sources are read on the calling thread and this many helpers; a source longer than the
// limit is left to the pass, which reports what it cannot read.
constexpr std::size_t helper_count = 7;
constexpr std::size_t text_limit = 64 * 1024 * 1024;

// The sources in the order the run takes them, each once: the named file first, then the
// pick list's lines that name a file, as the pass spells their paths; in `hosts` where the
// lines' matches found them (empty where they did not say).
std::vector<std::string> listed_sources(platform::disk& on, const RunSettings& run_settings,
                                        const std::string& single_source, std::vector<std::string>& hosts) {
    std::vector<std::string> sources;
    std::set<std::string> seen;
    auto add = [&](std::string path, std::string host) {
        if (path.empty() || !seen.insert(path).second) return;
        sources.push_back(std::move(path));
        hosts.push_back(std::move(host));
    };
    if (!single_source.empty()) add(to_upper_ascii(single_source), {});
    if (auto list = text_reader::open(on, pick_list_name)) {
        std::string line;
        std::string host;
        // A line naming no one file is not converted: the run refuses it.
        while (list->read_whole_line(line)) {
            std::string path = listed_path(on, run_settings, line, &host);
            add(std::move(path), std::move(host));
        }
        list->close();
    }
    return sources;
}

// The calls of every source, read a few at a time; a source that is not there, or cannot be
// read, has none here (its pass says why).
std::vector<std::vector<stringx_call>> calls_of_sources(platform::disk& on, const std::vector<std::string>& sources,
                                                       std::vector<std::string> hosts, int number) {
    std::vector<std::vector<stringx_call>> calls(sources.size());
    // Looked up here: the look-up keeps what it learns of the directories, for this thread alone.
    for (std::size_t k = 0; k < sources.size(); ++k)
        if (hosts[k].empty()) hosts[k] = on.host_path(sources[k]);
    std::atomic<std::size_t> next{0};
    platform::run_with_helpers(
        [&] {
            for (std::size_t k = next++; k < sources.size(); k = next++) {
                try {
                    if (std::optional<std::string> text = read_text_ahead(on, hosts[k], text_limit))
                        calls[k] = find_stringx_calls(*text, number);
                } catch (...) {
                    calls[k].clear();  // no memory for it: the pass reports what it cannot do
                }
            }
        },
        sources.size() > 1 ? helper_count : 0);
    return calls;
}

}  // namespace

step_result check_called_records(message_log& messages, const RunSettings& run_settings,
                                 const std::string& single_source, strfile_table& files,
                                 std::set<int>& called_blank) {
    const int slot = run_settings.strfile_number;
    std::vector<std::string> hosts;
    const std::vector<std::string> sources = listed_sources(*messages.disk, run_settings, single_source, hosts);
    const std::vector<std::vector<stringx_call>> calls =
        calls_of_sources(*messages.disk, sources, std::move(hosts), slot);
    const int count = strfile_count(files, slot);
    const char* strfile = run_settings.strfile_name.c_str();

    // The first call of each record the file holds: its source and line (no source: not called).
    struct first_call {
        std::size_t source = SIZE_MAX;
        int line = 0;
    };
    std::vector<first_call> first(static_cast<std::size_t>(count) + 1);
    bool any_called = false;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        for (const stringx_call& call : calls[k]) {
            if (call.record > count) {
                log_error(messages, "ERROR! %s uses record %d of %s, which holds only %d records.",
                          sources[k].c_str(), call.record, strfile, count);
                log_error(messages,
                          "Run KALDERO from the directory that converted these sources, or copy its %s to "
                          "%s and remove the one here.",
                          strfile, run_settings.gfiles_dir.c_str());
                return step_failed;
            }
            first_call& f = first[static_cast<std::size_t>(call.record)];
            if (f.source == SIZE_MAX) f = {k, call.line};
            any_called = true;
        }
    }
    if (!any_called) return step_result::done();

    std::vector<int> blank;
    const bool read = strfile_read_all(files, slot, [&](int m, std::string_view text) {
        if (text.empty() && m <= count && first[static_cast<std::size_t>(m)].source != SIZE_MAX) blank.push_back(m);
    });
    if (!read) {
        // A record that could not be read would pass for blank, or for one that holds its text.
        log_error(messages, "ERROR! Could not read %s file.", strfile);
        return step_failed;
    }
    for (int m : blank) {
        const first_call& f = first[static_cast<std::size_t>(m)];
        log_note(messages, "Record %d of %s is blank but %s line %d calls it; it is left blank.", m,
                 strfile, sources[f.source].c_str(), f.line);
        called_blank.insert(m);
    }
    return step_result::done();
}

}  // namespace kaldero
