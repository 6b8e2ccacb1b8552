#pragma once

namespace zendry::platform {

// For a long-running process that decodes on many short-lived threads (the window: thumbnails, previews,
// each video decoder's frame threads). The allocator gives every such thread an arena of its own, up to
// eight per core, and keeps the free memory at the top of each resident for good; blocks above its
// self-raising threshold stop coming from the system. Four arenas and fixed thresholds of 1 MiB let what a
// preview freed leave the process. Call first thing in main, before any thread starts.
void limitRetainedMemory();

// Gives the pages of freed memory in every arena back to the system. Safe on any thread; it takes each
// arena's lock in turn.
void returnFreedMemory();

}  // namespace zendry::platform
