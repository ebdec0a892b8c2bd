// Gives every literal that moves its record in the string file: an equal record, the first
// blank one, or a new one behind the last.
#pragma once

#include <string>
#include <string_view>

namespace kaldero {

// The record that now holds the text (1 or more), or 0 when the record could not be written
// (the error has then been logged).
int store_string(std::string_view text);
// What the conversion pass stores each moving literal with: store_string, unless a test puts a
// reference store in its place to compare whole passes.
extern int (*store_literal)(std::string_view text);
// A literal's text as the screen and the log show it: closed with a quote, or cut after 62
// characters and marked with the chevrons.
std::string display_text(std::string_view text);
int find_duplicate(std::string_view text);
int find_blank_slot();

// Forgets what the store knows of the string file, for tests and whenever it is reopened.
void reset_string_store();

}  // namespace kaldero
