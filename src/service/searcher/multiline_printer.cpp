#include "service/searcher/multiline_printer.h"

namespace sorvik {

// Until the whole-buffer printer is built, such a buffer reports nothing.
std::uint64_t printMultiline(SearcherState&, std::string_view, std::string_view) { return 0; }

}  // namespace sorvik
