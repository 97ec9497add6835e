#pragma once
// Which runs a program is measuring right now, told by one lock file per run beside the library:
// `<library>.run-<N>.lock`, held with the exclusive writer's lock of the file system for as long
// as the run is measured. The operating system lets go of that lock when the program dies, so a
// run of a killed program can be continued at once; a lock file nobody holds blocks nothing.

#include "platform/file_system.h"
#include "profiling/loco_library.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quendar::profiling {

/// The lock files of the runs of the library at `libraryFile`. Any number of these may exist for
/// one library, in one program or in several; each hold is seen by all of them.
class RunLocks {
public:
    /// Lock files beside `libraryFile`, through `files` (which must outlive every hold given).
    RunLocks(FileSystem& files, std::filesystem::path libraryFile);

    /// The lock file of run `runId`.
    [[nodiscard]] std::filesystem::path lockFile(std::int64_t runId) const;

    /// Claims run `runId` until the hold is destroyed: RunInUse when another hold has it (in
    /// this program or another). Where no lock file can be made at all (the folder refuses it),
    /// the run is not kept from being measured: the hold then guards nothing.
    [[nodiscard]] Fetched<std::unique_ptr<RunHold>> hold(std::int64_t runId);

    /// True while a hold on run `runId` exists anywhere. Creates no lock file; one left behind by
    /// a killed program counts as free.
    [[nodiscard]] bool held(std::int64_t runId);

private:
    FileSystem& m_files;
    std::filesystem::path m_libraryFile;
};

} // namespace quendar::profiling
