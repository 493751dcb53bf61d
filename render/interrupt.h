#pragma once

// SIGINT, SIGTERM and SIGHUP (a closed terminal) during a run: every render stops at its next piece
// of audio and removes the file it was writing; then the process ends by the same signal, as the
// shell expects. A render that cannot get to its next piece (a pipe that does not move, either way)
// does not hold the end back: a moment after the signal the files being written are removed and the
// process ends all the same. SIGPIPE is ignored: a reader of the reports that goes away (`| head -1`)
// ends the reports, not the renders, which the caller sees as a failed write to standard output.
#include <string>

namespace velostra::render {

// Before any other thread starts: the signals go to a thread of their own from then on.
void catchInterrupts();
bool interrupted();
[[noreturn]] void endByInterrupt();

// A file being written, to be removed if the process is ended before it is finished; released when
// it is finished or removed.
void holdTemporary(const std::string& path);
void releaseTemporary(const std::string& path);

}  // namespace velostra::render
