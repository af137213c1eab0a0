/*
 * The similar verb answers only through failNotAvailable.
 */
#include "kinship/similar_verb.h"

#include "shell/not_available.h"

namespace sorvik {

Error runSimilar(VerbArgs) { failNotAvailable("similar"); }

}  // namespace sorvik
