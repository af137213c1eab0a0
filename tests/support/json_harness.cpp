// Without the test framework, so the benchmarks can run it too.
#include "support/json_harness.h"

#include "service/printers/json_printer.h"
#include "support/collecting_worker.h"

namespace sorvik::testing {

JsonPrinted printJsonForTest(const SearchSettings& settings, std::string_view path, std::string_view data) {
  CollectingWorker run(settings);
  printJson(run.worker, path, data);

  JsonPrinted printed;
  for (const WalkFileRecord& record : run.worker.collected) printed.text += record.output;
  printed.totals = run.worker.json_totals;
  return printed;
}

}  // namespace sorvik::testing
