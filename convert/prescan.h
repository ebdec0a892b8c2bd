// The literals of a batch's next sources placed ahead, on a few helper threads, while the run
// converts the files before them. Only a shortcut: the pass still opens and reads each source
// itself, when its turn comes, and takes a placement made ahead only for exactly the text it
// read then; for any other text (the file changed since, could not be read ahead, or was not
// looked at yet) it places the literals itself. Nothing done ahead is logged, shown or written.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"
#include "text/c_lexer.h"
#include "text/literal_context.h"

namespace kaldero {

// While one lives, the sources named (DOS paths, in the order the run takes them; a run may
// skip some) are read and placed ahead, a few files at a time.
class literal_prescan {
public:
    // hosts[i], when given and not empty, is where sources[i] was just found.
    literal_prescan(platform::disk& on, std::vector<std::string> sources, const std::vector<std::string>& hosts = {});
    ~literal_prescan();
    literal_prescan(const literal_prescan&) = delete;
    literal_prescan& operator=(const literal_prescan&) = delete;

    struct shared;

    // The placement made ahead of this very text of the source at this path, if there is one,
    // and what in that text is no code (non_code_spans) into *non_code.
    std::optional<std::vector<placed_literal>> take(const std::string& path, std::string_view text,
                                                    std::vector<literal_span>* non_code = nullptr);

private:
    std::unique_ptr<shared> shared_;
};

// place_literals(text) for the source at this path, and non_code_spans(text) into *non_code
// when asked: from the look ahead, when there is one and it was made of this very text, else
// found now.
std::vector<placed_literal> placed_literals_of(literal_prescan* prescan, const std::string& path,
                                               std::string_view text,
                                               std::vector<literal_span>* non_code = nullptr);

}  // namespace kaldero
