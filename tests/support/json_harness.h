// The JSON-lines printer over one buffer, as a worker runs it, with the
// file's block collected instead of written.
#pragma once

#include <string>
#include <string_view>

#include "service/walk/search_settings.h"
#include "service/walk/walk_worker.h"

namespace sorvik::testing {

struct JsonPrinted {
  std::string text;  // the collected blocks, in order
  JsonTotals totals;
};

// printJson over the data with the settings (collect-lines switched on) on a
// fresh worker.
JsonPrinted printJsonForTest(const SearchSettings& settings, std::string_view path, std::string_view data);

}  // namespace sorvik::testing
