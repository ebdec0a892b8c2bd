#include "convert/prescan.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/dos_text.h"
#include "platform/paths.h"
#include "common/text_files.h"
#include "platform/threads.h"
#include "text/line_scanner.h"

namespace kaldero {

namespace {

// A few files ahead on a few threads: enough to keep the converting thread from waiting, few
// enough to bound what is held (look_ahead texts of at most text_limit bytes, one open file a
// thread) and not to crowd a busy machine.
constexpr std::size_t helper_count = 3;
constexpr std::size_t look_ahead = 6;
constexpr std::size_t text_limit = 4 * 1024 * 1024;

enum class job_state { waiting, reading, done, dropped };

struct job {
    std::string key;   // the path in upper case, as the pass spells it
    std::string host;  // where the helper reads it
    job_state state = job_state::waiting;
    bool abandoned = false;  // the run asked for it, or passed it over: nothing more is kept
    std::optional<std::string> text;
    std::vector<placed_literal> placed;
    std::vector<literal_span> non_code;
};

}  // namespace

struct literal_prescan::shared {
    std::mutex lock;
    // Helpers wait for room ahead, the run for a job to be done: each is woken only for its
    // own reason (a wake-up is a system call, and on a virtual machine a costly one).
    std::condition_variable room;
    std::condition_variable finished;
    std::vector<job> jobs;
    std::size_t next_to_take = 0;   // the first job the run has not asked for
    std::size_t next_to_start = 0;  // the first job no helper has taken
    bool quit = false;
    std::vector<std::thread> helpers;
    platform::disk* disk = nullptr;  // the texts are read ahead from it

    void help() {
        std::unique_lock guard(lock);
        while (true) {
            room.wait(guard, [&] {
                return quit || (next_to_start < jobs.size() && next_to_start < next_to_take + look_ahead);
            });
            if (quit) return;
            const std::size_t k = std::max(next_to_start, next_to_take);
            next_to_start = k + 1;
            if (k >= jobs.size() || jobs[k].state != job_state::waiting) continue;
            jobs[k].state = job_state::reading;
            const std::string host = jobs[k].host;
            guard.unlock();
            std::optional<std::string> text;
            std::vector<placed_literal> placed;
            std::vector<literal_span> non_code;
            try {
                text = read_text_ahead(*disk, host, text_limit);
                if (text) {
                    placed = place_literals(*text);
                    non_code = non_code_spans(*text);
                }
            } catch (...) {
                text.reset();  // no memory for it: the pass places the literals itself
                placed.clear();
                non_code.clear();
            }
            guard.lock();
            job& done = jobs[k];
            if (!done.abandoned) {
                done.text = std::move(text);
                done.placed = std::move(placed);
                done.non_code = std::move(non_code);
            }
            done.state = job_state::done;
            finished.notify_one();
        }
    }

    // The placement made ahead for this path's text, when there is one of exactly this text.
    std::optional<std::vector<placed_literal>> take(const std::string& key, std::string_view text,
                                                    std::vector<literal_span>* non_code) {
        std::unique_lock guard(lock);
        std::size_t k = next_to_take;
        while (k < jobs.size() && jobs[k].key != key) ++k;
        if (k == jobs.size()) return std::nullopt;
        // The files passed over are not converted now: what was read of them goes.
        for (std::size_t i = next_to_take; i < k; ++i) drop(jobs[i]);
        // One more job may start for each one taken or passed over.
        const std::size_t freed = k + 1 - next_to_take;
        next_to_take = k + 1;
        if (freed == 1) {
            room.notify_one();
        } else {
            room.notify_all();
        }
        job& wanted = jobs[k];
        if (wanted.state == job_state::waiting || wanted.state == job_state::dropped) {
            drop(wanted);  // not begun: placed here, at once
            return std::nullopt;
        }
        finished.wait(guard, [&] { return wanted.state == job_state::done; });
        std::optional<std::vector<placed_literal>> placed;
        if (wanted.text && *wanted.text == text) {
            placed = std::move(wanted.placed);
            if (non_code) *non_code = std::move(wanted.non_code);
        }
        drop(wanted);
        return placed;
    }

    static void drop(job& j) {
        j.abandoned = true;
        if (j.state == job_state::waiting) j.state = job_state::dropped;
        j.text.reset();
        std::vector<placed_literal>().swap(j.placed);
        std::vector<literal_span>().swap(j.non_code);
    }
};

literal_prescan::literal_prescan(platform::disk& on, std::vector<std::string> sources,
                                 const std::vector<std::string>& hosts)
    : shared_(new shared) {
    shared_->disk = &on;
    if (sources.size() < 2) return;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::string& path = sources[k];
        job j;
        j.host = k < hosts.size() && !hosts[k].empty() ? hosts[k] : on.host_path(path);
        j.key = to_upper_ascii(path);
        shared_->jobs.push_back(std::move(j));
    }
    for (std::size_t t = 0; t < helper_count; ++t) {
        try {
            shared_->helpers.push_back(platform::start_helper_thread([s = shared_.get()] { s->help(); }));
        } catch (...) {
            break;  // fewer helpers, or none: the run places what they do not
        }
    }
}

literal_prescan::~literal_prescan() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->quit = true;
    }
    shared_->room.notify_all();
    for (std::thread& helper : shared_->helpers) helper.join();
}

std::optional<std::vector<placed_literal>> literal_prescan::take(const std::string& path, std::string_view text,
                                                                  std::vector<literal_span>* non_code) {
    if (shared_->helpers.empty()) return std::nullopt;
    return shared_->take(to_upper_ascii(path), text, non_code);
}

std::vector<placed_literal> placed_literals_of(literal_prescan* prescan, const std::string& path,
                                               std::string_view text, std::vector<literal_span>* non_code) {
    if (prescan != nullptr) {
        if (auto placed = prescan->take(path, text, non_code)) return std::move(*placed);
    }
    if (non_code) *non_code = non_code_spans(text);
    return place_literals(text);
}

}  // namespace kaldero
