#pragma once
// What this process keeps of the simulated desk between two calls: the
// caches that spare the desk's files a read per event, the in-process half
// of its locks, and the counters and registries of the services it plays.
// One record, made at the first call and kept until the process ends
// (threads of the desk may use it while the process exits).
//
// Why it is reached and not handed in: the real system keeps the same per
// process, in the process's connection to its services (the window server,
// the pasteboard server, the File Provider daemon), and its calls take no
// handle for it. The seam's functions are shaped after those calls, so the
// desk behind them reaches this record through process_desk(), the one
// process-wide place of the stand-in; nothing of the desk keeps state
// beside it.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays.hpp"
#include "platform/pasteboard.hpp"
#include "platform/sim/input_state.hpp"

namespace pondrel::platform::sim {

// The desk's input files as plain text, made once per desk folder: a move
// builds, parses and compares no path.
struct DeskFiles {
  std::string env;  // PONDREL_SIM_DIR they were made for
  std::string dir, lock, cursor, cursor_tmp;
};

// What others did to the desk's input files, as an inotify watch on the
// desk folder tells: while it reports nothing, the files kept open and the
// cursor state this process wrote are still the ones that stand there, and
// a move costs no stat per file. Every change to one of those files by
// anyone but this process's own cursor writes moves the epoch on, and every
// cache remembers the epoch it was checked in. Without a watch (none could
// be made, or it was dropped) the epoch is 0 and every use looks at the
// file itself.
struct DeskWatch {
  std::string dir;
  int fd = -1;
  std::uint64_t epoch = 0;
  std::uint32_t own_move_cookie = 0;
};

// A desk file kept open between uses (the lock file, the appended logs):
// using it costs nothing while the watch saw no change to it, and one stat
// (is the path still this file?) otherwise, instead of an open and a close.
// It is opened again when the desk moved, or when the file was removed or
// replaced, so a line never goes to a file nobody reads any more.
struct KeptOpenFile {
  std::string path;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t epoch = 0;  // checked in
};

// The cursor state as this process last read or wrote it, with the epoch
// of the desk watch it was read or written in: while the watch sees no
// change to the file, a warp or a post costs no read and no parse.
struct CursorCache {
  std::string path;
  std::uint64_t epoch = 0;
  CursorState state;
  bool written_here = false;  // the file holds exactly `state`, as we wrote it
};

// The input side's part (input_state.cpp). Everything but the mutex is
// guarded by it.
struct DeskInput {
  // The in-process half of the desk's input lock (the lock file is the
  // other); recursive, since a change that spans several calls holds it
  // around them.
  std::recursive_mutex mutex;
  // DeskInputLocks held, all by the thread that holds the mutex.
  int lock_depth = 0;
  DeskFiles files;
  DeskWatch watch;
  // The watch's epoch when the outermost DeskInputLock was taken; 0 when
  // nothing kept may be trusted.
  std::uint64_t hold_epoch = 0;
  KeptOpenFile lock_file;
  std::optional<CursorCache> cursor;
  std::map<std::string, KeptOpenFile> appended;  // by desk file name
};

// The displays as last read, with the file they were read from: the file is
// replaced whole when it changes, so an unchanged identity means unchanged
// displays, and a query (one per injected move, for the display wake) costs
// a stat rather than a read and a parse; so does a query on a desk without
// the file.
struct ReadDisplays {
  std::filesystem::path path;
  bool present = false;  // a desk without the file has the default display
  struct stat seen {};
  std::vector<DisplayInfo> displays;
};

// The providers of this process's last pasteboard write, by item index; an
// item without one holds null. Later writes by other processes leave them
// here until this process writes again: a request names its change count,
// so a stale provider is never asked.
struct PasteboardProviders {
  std::mutex mutex;
  std::int64_t change_count = -1;
  std::vector<std::shared_ptr<PasteboardDataProvider>> items;
};

// The socket this process serves its providers on, once started.
struct ProviderServer {
  std::mutex mutex;
  std::optional<std::string> path;  // guarded by mutex
  pid_t owner = 0;                  // the process that named it; guarded by mutex
};

struct ProcessDesk {
  DeskInput input;
  // For benchmarks of the input path (set_input_posting_free).
  std::atomic<bool> posting_free{false};

  std::mutex displays_mutex;
  std::optional<ReadDisplays> displays;  // guarded by displays_mutex

  // The ids of user-activity assertions, as the power service hands them out.
  std::atomic<std::uint32_t> next_assertion_id{1};
  // One read-change-write of the File Provider's registered domains at a time.
  std::mutex file_provider_domains;

  PasteboardProviders pasteboard_providers;
  // Names every provided answer apart, so a Finder paste's answer never
  // overwrites the file another reader is about to read.
  std::atomic<std::uint64_t> provided_answers{0};
  ProviderServer provider_socket;

  // Orders this process's clicks on the status item within a millisecond.
  std::atomic<std::uint64_t> tray_click_sequence{0};
};

ProcessDesk& process_desk();

}  // namespace pondrel::platform::sim
