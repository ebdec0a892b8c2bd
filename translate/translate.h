// The string file to and from PO files, for translators: /E writes a template of its records,
// /T builds a string file of the same records from a translated PO file.
#pragma once

#include <string>

#include "common/run_settings.h"
#include "common/step_result.h"
#include "screen/message_log.h"
#include "strfile/strfile.h"

namespace kaldero {

// The PO template of the string file open as the run's number, written to `output` (a work
// file, flushed and renamed into place), with the places the pick list's sources fetch each
// record. Goes through when it was written; fails, said, otherwise.
step_result export_po(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                      const std::string& output);

// NAME.STR in the current directory of the PO file `po_path`: the master's records (the string
// file open as the run's number), each replaced by its usable translation. Nothing is written
// when a translation cannot go into its record or the PO cannot be read (said, every cause).
step_result import_po(strfile_table& files, message_log& messages, const RunSettings& run_settings,
                      const std::string& po_path, const std::string& live_path);

// The name /E writes without a name of its own: the string file's name with ".POT".
std::string template_name(const std::string& strfile_name);
// The string file /T:NAME.PO writes: the PO's file name with ".STR", in the current directory.
std::string translated_strfile_name(const std::string& po_path);

}  // namespace kaldero
