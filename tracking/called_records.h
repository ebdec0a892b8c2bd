// The records of the run's string file that the listed sources call already, read before the
// run writes a record: a call beyond the file's last record means the sources were converted
// with another copy of the string file, and a blank record a source calls must stay blank.
#pragma once

#include <set>
#include <string>

#include "common/run_settings.h"
#include "common/step_result.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"

namespace kaldero {

// Reads single_source (when not empty) and every source of the pick list that is there, and
// finds each get_stringx(N,M) call of their code, N the run's string-file number. Fails (kind 2,
// said, with the way out) at the first call of a record the string file does not hold; logs each
// blank record a source calls, in record order, and puts it in called_blank, where the store
// passes over it.
step_result check_called_records(message_log& messages, const RunSettings& run_settings,
                                 const std::string& single_source, strfile_table& files,
                                 std::set<int>& called_blank);

}  // namespace kaldero
