#pragma once

// SIGINT and SIGTERM during a run: every render stops at its next piece of audio and removes the
// file it was writing; then the process ends by the same signal, as the shell expects.
namespace velostra::render {

void catchInterrupts();
bool interrupted();
[[noreturn]] void endByInterrupt();

}  // namespace velostra::render
