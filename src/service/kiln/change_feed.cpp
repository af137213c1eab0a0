#include "service/kiln/change_feed.h"

namespace sorvik {

Result<ChangeFeedOutcome> changeFeedPass(WarmCorpus&, std::span<const std::string>) {
  return ChangeFeedOutcome::FullWalkNeeded;
}

}  // namespace sorvik
