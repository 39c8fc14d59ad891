// Completing a begun commit; see BegunCommit.h.
#include "BegunCommit.h"

BegunCommit CompleteBegunCommit(const std::string& /*gameDir*/) { return BegunCommit::kNone; }
