#pragma once

#include <cstdint>
#include <string_view>

#include "common/text_buffer.h"
#include "platform/platform.h"

// The locks an append to the BBS's import file takes. Runs at once keep apart by an exclusive
// flock on the file. The BBS takes no flock: it follows its own convention, which every
// program that writes the import file must follow too. While a file of the import file's name
// with the extension "lck" (MAIL.LCK beside MAIL.IN) exists, the import file is in use and is
// left alone; a lock file older than an hour was left by a program that died, and is removed;
// otherwise the lock file is made (exclusively), the import file used, and the lock file
// removed. The BBS's own lock file is empty; a run writes its program name and process id
// into its own, so that a later run that finds the lock file of a run that no longer lives
// removes it at once. The wait for both locks is bounded, so that no one who can open the
// import file can stop every run.

namespace cbk::platform {

struct AppendFile;

/// The longest an append waits for its locks.
inline constexpr std::int64_t lockWaitSeconds = 60;
/// The age at which a lock file was left by a program that died.
inline constexpr std::int64_t staleLockFileSeconds = 3600;
/// The program name a run writes into its lock file, before its process id.
inline constexpr std::string_view lockFileProgram = "cbksrv";

/// The lock file's path: the import file's with the extension of its name replaced by "lck",
/// or "lck" added where the name has none, in the same folder. Its case follows the name's:
/// "LCK" when the letters of the extension replaced (or of the name) are all capitals.
void formLockFilePath(std::string_view importPath, SystemPath& lockPath);

/// What stands at the lock file's path.
struct LockFileHolder {
    bool present = false;
    /// Older than staleLockFileSeconds by the platform's clock.
    bool stale = false;
    /// It names a process (the BBS's own names none): its program and id, and whether that
    /// process no longer lives (or is this very one, which holds no lock file while it looks).
    int processId = 0;
    TextBuffer<32> program;
    bool runGone = false;
    std::int64_t ageSeconds = 0;
};

/// Looks at the lock file at `lockPath` without changing it.
LockFileHolder inspectLockFile(Platform& platform, const char* lockPath);

/// Takes the locks for one append of `file`, waiting at most lockWaitSeconds for both, and
/// opens the file again where it no longer is the file at its path. False when they cannot be
/// had, with `lockFailed` and `lockFailure` set (and the descriptor closed when the file could
/// not be opened again).
bool takeImportLocks(AppendFile& file);
/// Removes the lock file this append made, then releases the flock.
void releaseImportLocks(AppendFile& file);

}  // namespace cbk::platform
