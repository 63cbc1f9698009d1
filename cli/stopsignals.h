// The signals a long run answers: SIGINT and SIGTERM end it with every file closed
// whole, SIGHUP starts the next file (as log rotation expects). The handlers only set
// flags; the run's loop looks at them, and a blocking read returns early (EINTR).
// A broken pipe and the file size limit become write errors instead of killing the
// process, so the files are cut back to whole records.
#pragma once

namespace stopsignals {

void install();
// The signal that asked to stop, 0 when none did.
[[nodiscard]] int stopRequested();
// True once for each SIGHUP.
[[nodiscard]] bool takeNextFileRequest();

} // namespace stopsignals
