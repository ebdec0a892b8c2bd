#include "preview/unified_diff.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace kaldero {

namespace {

constexpr int context_lines = 3;

// The lines of a text, each with its line end ('\n'; a CR before it stays part of the line).
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// A shortest edit between two line sequences (Myers' difference algorithm, linear space:
// each box is split at the middle of one of its shortest paths). Marks the lines of `a` that
// go and the lines of `b` that come.
class edit_finder {
public:
    edit_finder(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
        : a_(a), b_(b), gone(a.size(), false), come(b.size(), false) {
        const std::size_t size = 2 * (a.size() + b.size()) + 3;
        forward_.resize(size);
        backward_.resize(size);
    }

    void run() { compare(0, static_cast<long>(a_.size()), 0, static_cast<long>(b_.size())); }

private:
    const std::vector<std::string_view>& a_;
    const std::vector<std::string_view>& b_;
    std::vector<long> forward_;
    std::vector<long> backward_;

public:
    std::vector<bool> gone;
    std::vector<bool> come;

private:
    struct snake {
        long x0, y0, x1, y1;  // from (x0,y0) along equal lines to (x1,y1)
    };

    // The furthest point of diagonal k after one more edit, from the values of the diagonals
    // beside it (Myers' rule), then along the equal lines from there. `back` walks the box from
    // its end.
    snake extend(std::vector<long>& v, long offset, long d, long k, long a0, long a1, long b0,
                 long b1, bool back) {
        const long n = a1 - a0, m = b1 - b0;
        long x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                : v[offset + k - 1] + 1;
        long y = x - k;
        const long x0 = x, y0 = y;
        auto equal = [&](long i, long j) {
            return back ? a_[a1 - 1 - i] == b_[b1 - 1 - j] : a_[a0 + i] == b_[b0 + j];
        };
        while (x < n && y < m && equal(x, y)) ++x, ++y;
        v[offset + k] = x;
        if (back) return {a1 - x, b1 - y, a1 - x0, b1 - y0};
        return {a0 + x0, b0 + y0, a0 + x, b0 + y};
    }

    // The middle snake of the box a[a0,a1) x b[b0,b1), both sides not empty: where the walk
    // from the start and the walk from the end first meet.
    snake middle(long a0, long a1, long b0, long b1) {
        const long n = a1 - a0, m = b1 - b0, delta = n - m;
        const long offset = n + m + 1;
        const bool odd = (delta & 1) != 0;
        forward_[offset + 1] = 0;
        backward_[offset + 1] = 0;
        for (long d = 0; d <= (n + m + 1) / 2; ++d) {
            for (long k = -d; k <= d; k += 2) {
                const snake s = extend(forward_, offset, d, k, a0, a1, b0, b1, false);
                const long kb = delta - k;
                if (odd && kb >= -(d - 1) && kb <= d - 1 && forward_[offset + k] + backward_[offset + kb] >= n)
                    return s;
            }
            for (long k = -d; k <= d; k += 2) {
                const snake s = extend(backward_, offset, d, k, a0, a1, b0, b1, true);
                const long kf = delta - k;
                if (!odd && kf >= -d && kf <= d && backward_[offset + k] + forward_[offset + kf] >= n)
                    return s;
            }
        }
        return {a0, b0, a0, b0};  // not reached: a path always exists
    }

    void compare(long a0, long a1, long b0, long b1) {
        while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
        while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
        if (a0 == a1) {
            for (long j = b0; j < b1; ++j) come[j] = true;
            return;
        }
        if (b0 == b1) {
            for (long i = a0; i < a1; ++i) gone[i] = true;
            return;
        }
        const snake s = middle(a0, a1, b0, b1);
        compare(a0, s.x0, b0, s.y0);
        compare(s.x1, a1, s.y1, b1);
    }
};

struct marks {
    std::vector<bool> gone;  // per line of the old text
    std::vector<bool> come;  // per line of the new text
};

// A line found on one side only is changed whatever the rest; the search for the shortest edit
// runs on the others alone. A converted file's changed lines are nearly all of that kind, which
// keeps the search short however many there are.
marks find_edit(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    const std::unordered_set<std::string_view> in_a(a.begin(), a.end());
    const std::unordered_set<std::string_view> in_b(b.begin(), b.end());
    marks result{std::vector<bool>(a.size(), false), std::vector<bool>(b.size(), false)};
    std::vector<std::size_t> a_index, b_index;
    std::vector<std::string_view> a_shared, b_shared;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (in_b.count(a[i]) == 0) {
            result.gone[i] = true;
        } else {
            a_index.push_back(i);
            a_shared.push_back(a[i]);
        }
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (in_a.count(b[j]) == 0) {
            result.come[j] = true;
        } else {
            b_index.push_back(j);
            b_shared.push_back(b[j]);
        }
    }
    edit_finder finder(a_shared, b_shared);
    finder.run();
    for (std::size_t i = 0; i < a_shared.size(); ++i)
        if (finder.gone[i]) result.gone[a_index[i]] = true;
    for (std::size_t j = 0; j < b_shared.size(); ++j)
        if (finder.come[j]) result.come[b_index[j]] = true;
    return result;
}

struct edit {
    char kind;  // ' ', '-' or '+'
    std::string_view line;
    long old_line, new_line;  // 0-based positions before the edit
};

void append_line(std::string& out, char kind, std::string_view line) {
    out += kind;
    out += line;
    if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

std::string range_text(long first, long count) {
    // An empty side names the line before it, as diff does.
    return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

}  // namespace

std::string unified_diff(std::string_view name, std::string_view before, std::string_view after) {
    if (before == after) return {};
    const std::vector<std::string_view> a = split_lines(before);
    const std::vector<std::string_view> b = split_lines(after);
    const marks finder = find_edit(a, b);

    std::vector<edit> edits;
    for (std::size_t i = 0, j = 0; i < a.size() || j < b.size();) {
        if (i < a.size() && finder.gone[i]) {
            edits.push_back({'-', a[i], long(i), long(j)});
            ++i;
        } else if (j < b.size() && finder.come[j]) {
            edits.push_back({'+', b[j], long(i), long(j)});
            ++j;
        } else {
            edits.push_back({' ', a[i], long(i), long(j)});
            ++i, ++j;
        }
    }

    std::string out = "--- " + std::string(name) + "\n+++ " + std::string(name) + "\n";
    const long count = static_cast<long>(edits.size());
    long at = 0;
    while (at < count) {
        while (at < count && edits[at].kind == ' ') ++at;
        if (at == count) break;
        // A hunk: from the change, with context, up to where more than twice the context of
        // unchanged lines follows.
        const long start = std::max(0L, at - context_lines);
        long end = at;
        long unchanged = 0;
        for (long k = at; k < count && unchanged <= 2 * context_lines; ++k) {
            if (edits[k].kind == ' ') {
                ++unchanged;
            } else {
                unchanged = 0;
                end = k + 1;
            }
        }
        end = std::min(count, end + context_lines);
        long old_count = 0, new_count = 0;
        for (long k = start; k < end; ++k) {
            if (edits[k].kind != '+') ++old_count;
            if (edits[k].kind != '-') ++new_count;
        }
        out += "@@ -" + range_text(edits[start].old_line, old_count) + " +" +
               range_text(edits[start].new_line, new_count) + " @@\n";
        for (long k = start; k < end; ++k) append_line(out, edits[k].kind, edits[k].line);
        at = end;
    }
    return out;
}

}  // namespace kaldero
