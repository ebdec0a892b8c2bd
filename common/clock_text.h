// The clock and date texts a run writes: the header of a converted file and the backup's name.
#pragma once

#include <string>

namespace kaldero {

struct clock_texts {
    std::string clock;  // " 9:05:07", the time in a converted file's header
    std::string stamp;  // "0905", the time in a backup's name
};

// The two texts of one clock reading.
clock_texts clock_strings();
// "01/20/94"; the year has two digits in every century ("12/22/26").
std::string date_string();
// A value of seconds the conversions to whole hours, minutes and seconds can hold; the clock
// never gives more than a day either way.
double bounded_seconds(double seconds);

}  // namespace kaldero
