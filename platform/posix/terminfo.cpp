// The terminal's own control strings from its terminfo description, read once at start.
//
// <term.h> defines a macro for every capability name (lines, columns, clear_screen, ...), so it
// is seen by this file alone, after our own headers, and the description are asked by name.
#include "platform/terminal_render.h"

#include <unistd.h>

#include <string_view>

#include <term.h>
#undef lines
#undef columns

namespace kaldero::platform::terminal::render {

namespace {

// Padding ("$<5>") is for terminals of the 1980s; we write straight to the descriptor.
std::string without_padding(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
            std::size_t end = s.find('>', i);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

const char* string_capability(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
    return s;
}

void take(const char* name, std::string& into) {
    if (const char* s = string_capability(name)) into = without_padding(s);
}

std::string expand_one(const char* format, int p1) {
    const char* s = tiparm(format, p1);
    return s == nullptr ? std::string() : without_padding(s);
}

}  // namespace

std::string expand_parameters(const std::string& format, int p1, int p2) {
    const char* s = tiparm(format.c_str(), p1, p2);
    return s == nullptr ? std::string() : without_padding(s);
}

description describe_terminal(bool colour) {
    description term = ansi_description(colour);
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return term;
    take("cup", term.cup);
    take("sgr0", term.sgr0);
    take("bold", term.bold);
    take("blink", term.blink);
    take("civis", term.civis);
    take("cnorm", term.cnorm);
    take("clear", term.clear);

    const int colours = tigetnum("colors");
    const char* setaf = string_capability("setaf");
    const char* setab = string_capability("setab");
    if (colours < 8 || setaf == nullptr) {
        // The description knows this terminal and gives it no colours (a missing "colors" reads
        // as -1): text only, rather than sequences the terminal may show as garbage.
        term.colour = false;
        return term;
    }
    for (int i = 0; i < 8; ++i) term.foreground[i] = expand_one(setaf, ansi_of_pc[i]);
    for (int i = 8; i < 16; ++i) {
        // Eight colours only: bright foregrounds are drawn as bold plus the dark colour.
        term.foreground[i] =
            colours >= 16 ? expand_one(setaf, 8 + ansi_of_pc[i - 8]) : std::string();
    }
    if (setab != nullptr) {
        for (int i = 0; i < 8; ++i) term.background[i] = expand_one(setab, ansi_of_pc[i]);
    }
    return term;
}

}  // namespace kaldero::platform::terminal::render
