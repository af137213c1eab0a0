// VOKA_NO_PLAN for the life of a test scope. The engine reads the switch
// once and remembers it, so the remembered setting is forgotten whenever the
// scope changes the variable and again when it ends.
#pragma once

#include <string>

#include "match/literals/literal_plan.h"
#include "support/scoped_env.h"

namespace sorvik::testing {

class ScopedPlanSwitch {
 public:
  ScopedPlanSwitch() = default;
  ScopedPlanSwitch(const ScopedPlanSwitch&) = delete;
  ScopedPlanSwitch& operator=(const ScopedPlanSwitch&) = delete;
  // The variable comes back (env_'s destructor) after this forgets it.
  ~ScopedPlanSwitch() { forgetPlanSettingForTesting(); }

  ScopedPlanSwitch& set(const std::string& value) {
    env_.set("VOKA_NO_PLAN", value);
    forgetPlanSettingForTesting();
    return *this;
  }
  ScopedPlanSwitch& unset() {
    env_.unset("VOKA_NO_PLAN");
    forgetPlanSettingForTesting();
    return *this;
  }

 private:
  ScopedEnv env_;
};

}  // namespace sorvik::testing
