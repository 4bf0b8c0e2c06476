/*
 * Moves endgame tables between disk and memory, and spreads the solver's work over threads. A
 * table's path comes from its folder and seed count, and the bytes read from it pass
 * checkTableFile before the entries are handed on without their header. Loading tells a missing
 * file from a refused one, which lets a builder fill gaps without replacing a file it could not
 * use. Writing goes through a temporary name, so the final name appears only once the data is
 * complete.
 */
#include "tables/table_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tablefiles {

// A relative XDG_CACHE_HOME is ignored. With HOME unset or empty too, the path starts at the
// current folder.
std::string defaultDir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/doviv/tables";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.cache/doviv/tables";
}

std::string filePath(const std::string& dir, int seeds) {
  char name[32];
  std::snprintf(name, sizeof name, "/seeds-%02d.dvt", seeds);
  return dir + name;
}

Load loadTable(const std::string& dir, int seeds, std::vector<uint8_t>& entries,
               std::string& message) {
  const std::string path = filePath(dir, seeds);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only an absent file counts as missing; a denied permission, for one, is a refusal, so the
    // caller does not build over it.
    if (errno == ENOENT) return Load::kMissing;
    message = path + ": " + std::strerror(errno);
    return Load::kRefused;
  }
  struct stat info;
  std::vector<uint8_t> bytes;
  // Opening a folder for reading can succeed, so the type is checked on the open descriptor.
  bool readFailed = fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
  if (!readFailed) {
    // Never more than the table of this count can hold, whatever the file's size.
    const uint64_t most = endgame::kHeaderSize + endgame::boardCount(seeds) + 1;
    // The one byte past the full size lets the check see that a file is too long without reading
    // the rest of it.
    bytes.resize(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), most));
    size_t got = 0;
    // A read may return less than asked, so it repeats until the buffer is full; an interrupted
    // call is retried. The end of the file or an error leaves a shorter buffer for the check to
    // judge.
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  close(fd);
  if (readFailed) {
    message = path + ": not a regular file";
    return Load::kRefused;
  }
  const endgame::FileCheck check = endgame::checkTableFile(bytes.data(), bytes.size(), seeds);
  if (check != endgame::FileCheck::kOk) {
    message = path + ": refused, " + endgame::describe(check);
    return Load::kRefused;
  }
  entries.assign(bytes.begin() + endgame::kHeaderSize, bytes.end());
  return Load::kOk;
}

// Starts after what tables already reaches and stops at the first gap, still returning true, so
// the caller must ask reach() how far it got. After a refusal the counts already added stay.
bool loadTables(const std::string& dir, int maxSeeds, endgame::Tables& tables,
                std::string& message) {
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    message = dir + ": no such folder of tables";
    return false;
  }
  for (int seeds = tables.reach() + 1; seeds <= maxSeeds; ++seeds) {
    std::vector<uint8_t> entries;
    const Load load = loadTable(dir, seeds, entries, message);
    if (load == Load::kMissing) break;
    if (load == Load::kRefused) return false;
    tables.add(seeds, std::move(entries));
  }
  return true;
}

namespace {

bool writeAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is a failure too, or the loop could spin without progress.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool writeTable(const std::string& dir, int seeds, const std::vector<uint8_t>& entries,
                std::string& message) {
  const std::string path = filePath(dir, seeds);
  const std::string temporary = path + ".part-" + std::to_string(getpid());
  // O_EXCL refuses a name already in use, and the process number keeps two running builders off
  // each other's temporary file.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    message = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const auto header = endgame::tableHeader(seeds, entries.data(), entries.size());
  bool ok = writeAll(fd, header.data(), header.size()) &&
            writeAll(fd, entries.data(), entries.size()) && fsync(fd) == 0;
  // Saved before close, which may change errno.
  const int error = errno;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  // If ok still holds, the rename failed and errno is its own; otherwise the saved error is used,
  // with EIO when none was set.
  message = "cannot write " + path + ": " + std::strerror(ok ? errno : (error ? error : EIO));
  unlink(temporary.c_str());
  return false;
}

// Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the empty prefix
// before a leading slash. EEXIST is accepted even for a plain file, which the last stat then
// catches.
bool makeDir(const std::string& dir, std::string& message) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      message = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    message = dir + " is not a folder";
    return false;
  }
  return true;
}

unsigned threadCount(unsigned threads) {
  if (threads != 0) return threads;
  // The library may return 0 when it cannot tell, hence the fallback to 1.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

endgame::RangeRunner threadRunner(unsigned threads) {
  const unsigned workers = threadCount(threads);
  // Holds the thread count by value, so the runner stays usable after threadRunner returns. The
  // third argument given to work is the worker's number, from 0 to workers - 1.
  return [workers](uint64_t items, const endgame::RangeWork& work) {
    constexpr uint64_t kSmall = 16384;
    if (workers == 1 || items <= kSmall) {
      work(0, items, 0);
      return;
    }
    // Ranges of about a 64th of a thread's share, taken in turn.
    const uint64_t range = std::max<uint64_t>(1024, items / (uint64_t{workers} * 64));
    std::atomic<uint64_t> next{0};
    auto loop = [&](unsigned worker) {
      for (;;) {
        // The atomic step hands each range to one worker only; the last is cut at items.
        const uint64_t begin = next.fetch_add(range);
        if (begin >= items) return;
        work(begin, std::min(items, begin + range), worker);
      }
    };
    std::vector<std::thread> pool;
    for (unsigned worker = 1; worker < workers; ++worker) pool.emplace_back(loop, worker);
    loop(0);
    // The threads use next, items and work by reference, so all must finish before this call
    // returns.
    for (std::thread& thread : pool) thread.join();
  };
}

}  // namespace tablefiles
