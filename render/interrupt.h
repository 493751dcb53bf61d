#pragma once

// SIGINT, SIGTERM and SIGHUP (a closed terminal) during a run: every render stops at its next piece
// of audio and removes the file it was writing; then the process ends by the same signal, as the
// shell expects. SIGPIPE is ignored: a reader of the reports that goes away (`| head -1`) ends the
// reports, not the renders, which the caller sees as a failed write to standard output.
namespace velostra::render {

void catchInterrupts();
bool interrupted();
[[noreturn]] void endByInterrupt();

}  // namespace velostra::render
