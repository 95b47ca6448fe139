// The width of text on a terminal, in columns: UTF-8 decoded, each
// character counted as the C library's UTF-8 table has it (two columns for
// the wide East Asian ones and most emoji, none for combining marks).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace apps {

// The columns `text` takes. A byte that starts no valid UTF-8 sequence
// counts as one column.
size_t TextColumns(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, never
// cutting a character (nor the combining marks that follow the last one).
std::string FitColumns(std::string_view text, size_t columns);
// The longest end of `text` that takes at most `columns` columns.
std::string LastColumns(std::string_view text, size_t columns);

}  // namespace apps
