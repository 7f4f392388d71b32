#pragma once

#include <QString>

// Where the scheduler keeps its files, decided from the environment here and nowhere else:
// every mode takes its places from fromEnvironment(), and --help tells the rules through
// SchedulerPlacesHelp below. An empty variable counts as unset.
struct SchedulerPlaces {
    // The batch file, the run log and the locks: $QUORVANDELITH_HOME, else
    // $XDG_CONFIG_HOME/quorvandelith, else $HOME/.config/quorvandelith. Ends in "/"; empty
    // when none of the three is set.
    QString batchDirectory;
    // The run history: $QUORVANDELITH_HOME, else $XDG_STATE_HOME/quorvandelith (an absolute
    // one), else $HOME/.local/state/quorvandelith. Ends in "/"; empty when none of them gives
    // one.
    QString stateDirectory;
    // The private LibreOffice profiles, profile-N inside: $XDG_CACHE_HOME (an absolute one),
    // else $HOME/.cache, each with quorvandelith/libreoffice/ after it; "/" stands in for an
    // unset HOME. Ends in "/"; never empty.
    QString officeProfileDirectory;

    // The places as the environment names them now.
    static SchedulerPlaces fromEnvironment();
};

// The environment variables above as --help (and the manual page made from it) lists them,
// each line within 80 columns.
inline constexpr char SchedulerPlacesHelp[] =
    R"(  QUORVANDELITH_HOME  the directory of the batch file and the run log
                      (and of the run history)
  XDG_CONFIG_HOME     without QUORVANDELITH_HOME that directory is
                      $XDG_CONFIG_HOME/quorvandelith, else
                      $HOME/.config/quorvandelith
  XDG_STATE_HOME      without QUORVANDELITH_HOME the run history lives in
                      $XDG_STATE_HOME/quorvandelith, else
                      $HOME/.local/state/quorvandelith
  XDG_CACHE_HOME      where the private LibreOffice profiles live, else
                      $HOME/.cache
)";
