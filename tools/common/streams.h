// What every program checks of its standard streams, so that a full disk, a reader gone
// away or a folder given as input fails the run in one line instead of passing for success:
// standard output flushed and closed at the exit, and each read that ended checked for an
// error rather than taken for the end of the input.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace detail {
inline const char* exitingProgram = "doviv";
inline int outputError = 0;  // the first error a flush of standard output met

// Flushes and closes standard output; on a failure says so on standard error and ends the
// program with exit code 1, whatever code it was ending with.
inline void closeStandardOutput() {
  const bool failedBefore = std::ferror(stdout) != 0;
  errno = 0;
  int error = std::fflush(stdout) != 0 ? (errno != 0 ? errno : EIO) : outputError;
  // Nothing is pending once flushed: a standard output that was never open (>&-) and had
  // nothing written to it is no failure.
  errno = 0;
  if (std::fclose(stdout) != 0 && errno != EBADF && error == 0) error = errno ? errno : EIO;
  if (!failedBefore && error == 0) return;
  if (error != 0)
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", exitingProgram,
                 std::strerror(error));
  else
    std::fprintf(stderr, "%s: cannot write standard output\n", exitingProgram);
  std::_Exit(1);
}
}  // namespace detail

// Called first in main: from then on every way out through exit() or a return from main
// checks standard output (PROGRAM names the program in the message).
inline void checkOutputAtExit(const char* program) {
  detail::exitingProgram = program;
  std::atexit(detail::closeStandardOutput);
}

// Flushes standard output, for a program that answers as it goes: false when what it wrote
// could not be written (the exit's check then says why).
inline bool flushOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 && detail::outputError == 0)
    detail::outputError = errno != 0 ? errno : EIO;
  return !std::ferror(stdout);
}

// Called where reading `in` stopped (at its end or on an error), before errno changes: true
// when it stopped at the end; false, having said in one line on standard error what could
// not be read and why, on a read error.
inline bool readToTheEnd(std::FILE* in, const char* program, const char* what) {
  if (!std::ferror(in)) return true;
  const int error = errno;
  if (error != 0)
    std::fprintf(stderr, "%s: cannot read %s: %s\n", program, what, std::strerror(error));
  else
    std::fprintf(stderr, "%s: cannot read %s\n", program, what);
  return false;
}

}  // namespace cli
