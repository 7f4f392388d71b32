#pragma once

// The end of a command that its watcher could not record in the run's row, left beside the
// run history for the next scan to move into the row: the file "history.sqlite.late-ID" (the
// database's name, Infix, the row's id), mode 0600, made whole by a rename. Lines of "key
// value" in this order, then the output's bytes:
//
//   quorvandelith late end 1
//   id 42                 the row, as the watcher took it:
//   pid 1234              the watcher's process id
//   pid_start 5678        and start time, which the row holds
//   start_ms ...          the run's start, from the row
//   end_ms ...            the command's end
//   exit_status 5         or: signal 9
//   timed_out 60          only when its time limit (seconds) ended it
//   section Batch 1       for telling a run whose row is gone (no line breaks)
//   macro backup.sh
//   output 6              the kept output's size; its bytes follow
//
// No Qt: the watcher writes it, the history reads it.
namespace LateEndFormat {
inline constexpr char Infix[] = ".late-";
inline constexpr char Head[] = "quorvandelith late end 1";
} // namespace LateEndFormat
