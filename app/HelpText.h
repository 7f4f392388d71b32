/*
 * Builds the --help text at compile time by joining three character arrays into one
 * zero-terminated array, to which HelpText points. No piece is complete in itself: Head stops
 * right after its "Environment:" heading, SchedulerPlacesHelp gives the first entries under it,
 * and Tail carries on with the other variables before its own headings. The order in which Text
 * joins them is therefore part of the layout. Nothing is assembled at run time, so the text can be
 * used at any moment, even while other static objects are being set up.
 */
#pragma once

#include "platform/SchedulerPlaces.h"

#include <algorithm>
#include <array>
#include <cstddef>

// What --help prints, and the one source of the manual page: the build turns it into
// quorvandelith.1 with help2man, which reads "Usage:", "  or:", the option list, the
// "Environment:", "Files:" and "Examples:" headings and the "$ " and "> " example lines.
// Lines stay within 80 columns. The variables that decide where the files live are told
// beside the code that reads them (SchedulerPlacesHelp), and joined in here.
namespace HelpParts {

// The text starts directly after the opening parenthesis, because a line break there would be
// printed as an empty first line, and it ends with the "Environment:" line, so a section added
// below that would part the heading from its entries. The numbers are typed in, not taken from the
// code: the 65,535 ms of ScanIntervalMs and the exit statuses have to be changed here by hand when
// they change there. The 128+N statuses follow runNow: SIGINT is signal 2 and gives 130, SIGTERM
// 15 gives 143, SIGHUP 1 gives 129.
inline constexpr char Head[] =
    R"(Usage: quorvandelith [--headless | --scan [--wait]] [--catch-up]
  or:  quorvandelith --check [FILE] [--json]
  or:  quorvandelith --list [--json]
  or:  quorvandelith --history [N] [--json]
  or:  quorvandelith --run N [--scheduled]
  or:  quorvandelith --export systemd [DIR] [--catch-up]
  or:  quorvandelith --export cronjob [DIR] --image IMAGE [--catch-up]
  or:  quorvandelith --autostart
  or:  quorvandelith --help | --version
Runs LibreOffice macros and command lines on the weekdays and at the times
given in a batch file, and notes each failure in a run log. Without an option
it is the tray-resident desktop program: its icon sits in the notification
area (on a desktop without one its schedule window shows instead), the first
scan of the batch file comes 65,535 ms after the start and another every
65,535 ms. Started again while it runs, it shows the running one's schedule
window and ends. Run either the desktop program or --headless, not both: the
second of them to start for a directory ends.

  --headless        the scheduler without windows (for a systemd user service):
                    it names the batch file it watches, then scans every
                    65,535 ms; status captions on stdout, messages and every
                    failed batch on stderr; SIGINT, SIGTERM or SIGHUP ends it
  --scan            one scan now, then exit; captions on stdout, each failed
                    batch and every other failure on stderr
  --wait            with --scan: then wait until the commands it started have
                    ended; one that failed makes the exit status 1
  --catch-up        with --headless or --scan: a batch whose latest due date
                    of the past week was missed (nothing ran then) runs once
                    more, recorded as a catch-up run: at once on a day that
                    is not one of its days, on its days at its start time as
                    usual; a batch first seen since that date is left alone
  --autostart       the desktop program as the package's autostart entry
                    starts it at login: only where the batch file exists (or
                    Start at Login was checked, which writes an entry of the
                    user's own); otherwise it ends at once, without a word
  --check [FILE]    check a batch file (without FILE the scheduler's own):
                    each syntax finding, then the final message, on stdout,
                    then a warning for each line the scheduler will read
                    otherwise than it looks (batches never reached, values
                    cut at 499 characters, documents or programs missing...)
  --list            every batch as the scan reads it: what it runs, its days
                    and start time, when it is next due, its last run and
                    result from the run history, the dates of the past week
                    on which it was due and did not run, and its problems
  --history [N]     the recorded runs of every batch, or of batch N, newest
                    first: start, end, duration, state (running, succeeded,
                    failed, interrupted), what ran, a command's exit status
                    or signal and the last 64 KiB of its output (2 KiB for
                    all but a batch's last 20 runs), control characters
                    escaped
  --run N           run batch N now, whatever its days and start time, and wait
                    for it: a command's output passes through as it comes, a
                    macro runs in an office of this process; recorded in the
                    history as a manual run; no LastBatch, no run-log entry;
                    exit 1 when it fails; SIGINT, SIGTERM and SIGHUP go on to
                    the command (SIGKILL 10 s later), then exit 128 + signal
  --scheduled       with --run: run batch N as the scan runs it at its due
                    time, for a systemd timer or cron: only when the run
                    history has no run of it for the date it counts for
                    (today once its start time has come, else its latest
                    day), recorded as a timer run, LastBatch and run log
                    written; already run or switched off: said, exit 0; a
                    failed run of that date with a retry due runs again
                    (Retries in the options file)
  --export systemd [DIR]
                    write a systemd user timer and service for every batch
                    into DIR (default ~/.config/systemd/user), each running
                    --run N --scheduled at the batch's days and start time
                    (with --catch-up: Persistent=true); units it wrote for
                    batches no longer there are removed, other files never
                    touched; prints the systemctl --user lines; exit 1 when
                    a batch cannot be expressed (named) and is left out
  --export cronjob [DIR]
                    write a Kubernetes CronJob for every batch into DIR
                    (default ./quorvandelith-cronjobs), each running
                    --run N --scheduled in a container of IMAGE at the
                    batch's days and start time in the local zone (one with
                    a name, as Europe/Berlin), the batch file from a
                    ConfigMap, the scheduler's directory on a ReadWriteOnce
                    volume (those two in one more file); with --catch-up a
                    missed run may start until the batch's next time, else
                    until the end of its day; prints the kubectl lines;
                    exit 1 as for systemd
  --image IMAGE     with --export cronjob: the container image to run, one
                    with quorvandelith and LibreOffice in it
  --json            with --check, --list or --history: the report as JSON
  -h, --help        print this help and exit
  -v, --version     print the version and exit

Exit status:
  0   success; with --check: "No syntax errors!" and no warning
  1   --scan: a batch, a write or the wait for another scan failed (with
      --wait also a command it started); --run: the batch failed;
      --export: a batch was left out or a file could not be written
      (cronjob: also a local zone without a name);
      --check: the file has an error or a warning; --headless: SIGINT,
      SIGTERM and SIGHUP cannot be caught; the desktop program: its
      module (quorvandelith-desktop.so) is missing or cannot be loaded
  2   an unknown or misused option; --check: FILE cannot be read
  3   --headless: a scheduler already runs for the batch file's directory;
      the desktop program: --headless runs for it, or the desktop program
      that runs for it does not answer within 5 seconds
  75  --run N --scheduled: the batch failed and a retry of it is left
  128+N  --run: stopped by signal N (SIGINT 130, SIGTERM 143, SIGHUP 129)

Environment:
)";

// Starts in the middle of the "Environment:" list, so its first lines keep the indentation of the
// entries before them. The 60 for QUORVANDELITH_SCAN_WAIT repeats the one-minute fallback of
// scanLockWait, which also applies to a value that is not a number, is negative or exceeds 86400.
// In the sample batch the days 2, 4 and 6 are Monday, Wednesday and Friday because the count
// starts with 1 = Sunday; by date +%u the same days would be 1, 3 and 5. As a raw string it needs
// no escapes, but a closing parenthesis directly followed by a double quote would end it.
inline constexpr char Tail[] =
    R"(  QUORVANDELITH_MACRO_TIMEOUT
                      the most seconds one macro run may take (14400), unless
                      the batch's own TimeLimit says otherwise; then that
                      LibreOffice is ended and the run fails
  QUORVANDELITH_SCAN_WAIT
                      the most seconds --scan waits for another process's
                      scan to end (60)
  UNO_PATH            LibreOffice's program directory, if not
                      /usr/lib/libreoffice/program

Files:
  ~/.config/quorvandelith/Quorvandelith.ini
                      the batch file, written by you; the scheduler adds
                      LastBatch lines and counters (file names match without
                      regard to letter case)
  ~/.config/quorvandelith/Quorvandeli.Log
                      the run log: each failure under its batch's section,
                      keyed by its ExecuteMacro; nothing on success
  ~/.config/quorvandelith/Quorvandelith.options
                      ours, optional: per batch ([Batch 3], or [Defaults] for
                      all) Enabled=false to switch it off, TimeLimit=seconds
                      for its macro or its command line (a command gets
                      SIGTERM then, SIGKILL 10 s later), Retries=count and
                      RetryDelay=minutes to run a failed scheduled run again;
                      one others may change, or a link, runs nothing
  ~/.config/quorvandelith/.quorvandelith.lock, .quorvandelith-scan.lock
                      locks: one scheduler per directory, one scan at a time;
                      anything but a regular file of yours there stops the
                      program (remove it; it is made again)
  ~/.local/state/quorvandelith/history.sqlite
                      the run history and ledger: every run's start is
                      recorded before it starts, so that a batch runs at most
                      once a date; private to you (mode 0600); a damaged one
                      is moved aside by a scan (history.sqlite.corrupt-...)
                      and a new one started
  ~/.cache/quorvandelith/libreoffice/profile-N
                      the private LibreOffice profiles, one per running office;
                      your own LibreOffice profile is never touched

Examples:
A batch file with one batch: a command line (Type=Shell or DOS; MSAccess,
MSWordVBA and MSExcelVBA run a macro in LibreOffice Base, Writer or Calc),
due from 00:00 on Mondays, Wednesdays and Fridays. ExecuteDay 1, 2, 3 ... hold
the batch's first, second, third ... weekday, without gaps, each a number
from 1 = Sunday, 2 = Monday to 7 = Saturday (date +%u counts Monday as 1):
  $ mkdir -p ~/.config/quorvandelith && cd ~/.config/quorvandelith
  $ cat > Quorvandelith.ini << 'EOF'
  > [Batch 1]
  > Type=Shell
  > ExecuteMacro=sh -c "date >> /tmp/quorvandelith-test.txt"
  > StartTime=00:00
  > ExecuteDay 1=2
  > ExecuteDay 2=4
  > ExecuteDay 3=6
  > EOF
Check it, then run one scan at once (on one of its days the batch runs at
once, then not again that day):
  $ quorvandelith --check Quorvandelith.ini
  $ quorvandelith --scan
)";

// The parts as one text with its terminating zero, joined at compile time.
template <std::size_t... N> constexpr auto joined(const char (&...parts)[N])
{
    // Each N counts the terminating zero of its own array, so one is taken off per part and a
    // single one added back. For "ab" and "c" the sizes are 3 and 2, and 5 - 2 + 1 = 4: three
    // characters and one zero. The braces fill the array with zeros, and that fill is what
    // supplies the final terminator, since no copy below writes to the last element.
    std::array<char, (N + ...) - sizeof...(N) + 1> out{};
    // Marks where the next part goes. The comma fold runs from left to right, and copy_n returns
    // the position after the last character it wrote, so each part starts where the one before it
    // ended: for "ab" and "c" it moves from 0 to 2 to 3. Copying N - 1 characters leaves out each
    // part's own zero; with it, a reader of the C string would stop after the first part.
    auto at = out.begin();
    ((at = std::copy_n(parts, N - 1, at)), ...);
    // The position now stands on the last element, which still holds its initial zero. The array
    // is returned by value, as a std::array can be and a built-in array cannot.
    return out;
}

// The arguments have to be character arrays, not pointers, because joined takes each length from
// the array type. The middle part needs to end with a line break, or the first variable in Tail
// would run on in its last line. Being inline, this is one object shared by every source file that
// includes the header, so HelpText has the same address in all of them.
inline constexpr auto Text = joined(Head, SchedulerPlacesHelp, Tail);

} // namespace HelpParts

// Points into Text, which lasts as long as the program, so it is never to be freed. The text
// contains a percent sign (date +%u): print it as an argument or with fputs, not as a printf
// format, which would take %u for a conversion.
inline constexpr const char *HelpText = HelpParts::Text.data();
