/*
 * Echoes command entry point: it only reports the verb as not available.
 */
#include "kinship/echoes_verb.h"

#include "shell/not_available.h"

namespace sorvik {

Error runEchoes(VerbArgs) { failNotAvailable("echoes"); }

}  // namespace sorvik
