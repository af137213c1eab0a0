#include "service/walk/preprocess.h"

namespace sorvik {

PreprocessedFile preprocessLoadedFile(const PreprocessSettings&, std::string_view, std::string_view,
                                      std::string_view) {
  return {};
}

std::optional<std::string> runExternalFilter(std::span<const std::string>) { return std::nullopt; }

void reportPreprocessorFailure(std::atomic<std::uint8_t>* failure_flag, std::string_view, std::string_view) {
  if (failure_flag != nullptr) failure_flag->store(1);
}

}  // namespace sorvik
