#pragma once
// The layout mode of quendar-sim: the simulated layout (a loop with the device at its
// measuring section, one locomotive with its decoder, the track power) served over the lines a
// real one has: the device on a pseudo-terminal, a Z21 on UDP, DCC-EX on a pseudo-terminal and
// on TCP. Linux only; every socket is bound to 127.0.0.1.

#include "sim_options.h"

#include <csignal>
#include <cstdint>

namespace quendar::sim {

/// Serves the layout `line` describes until `stopSignal` is set (by a signal handler), then
/// removes the port links and prints a summary. Prints the lines and ports at start, and what
/// passes over each line unless --quiet. Lines on standard input call in faults for every
/// station at once: "kurzschluss" (the track shorts), "nothalt" (everything stops), "stumm"
/// (the stations fall silent), "antworten" (they answer again). Returns the exit code: 0 after a
/// stop, 1 if a line could not be opened (the reason on standard error).
int serveLayout(const CommandLine& line, std::uint64_t seed,
                const volatile std::sig_atomic_t& stopSignal);

} // namespace quendar::sim
