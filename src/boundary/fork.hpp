// The boundary's shared state across fork(): a child has only the forking
// thread, so what the parent's other threads held is let go there.
#pragma once

namespace tavric::boundary {

// Registers the hooks for the deferred drops, the once-cells and the
// count of threads attaching of this module, the first time it is called.
void keep_state_across_fork() noexcept;

}  // namespace tavric::boundary
