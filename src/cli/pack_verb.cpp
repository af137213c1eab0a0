#include "cli/pack_verb.h"

#include "cli/not_available.h"

namespace sorvik {

Error runPack(VerbArgs) { failNotAvailable("pack"); }

}  // namespace sorvik
