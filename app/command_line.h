#pragma once
// The program's few command-line arguments: --help and --version answer and end the run before
// any window exists; anything else is refused with a one-line error.

#include "platform/paths.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quendar {

/// What the arguments ask for.
enum class CommandAction { Run, Help, Version, Error };

/// The parsed arguments; `error` is the one-line message for CommandAction::Error.
struct CommandLine {
    CommandAction action = CommandAction::Run;
    std::string error;
};

/// Parses the arguments after the program name. No arguments: Run. Exactly one "-h", "--help"
/// or "--version": that. Anything else: Error naming the first argument not understood.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& args);

/// The --help text (German, UTF-8): usage, both run modes and the folders `paths` says this run
/// uses, after a line starting "Dieser Aufruf:".
[[nodiscard]] std::string helpText(const ProgramPaths& paths, std::string_view version);

/// The --version text: "quendar <version>" and a line break.
[[nodiscard]] std::string versionText(std::string_view version);

/// Acts on the arguments: help and version go to `out` (exit code 0), an error line to `err`
/// (exit code 2); nullopt means start the program.
[[nodiscard]] std::optional<int> handleCommandLine(const std::vector<std::string>& args,
                                                   const ProgramPaths& paths,
                                                   std::string_view version, std::ostream& out,
                                                   std::ostream& err);

} // namespace quendar
