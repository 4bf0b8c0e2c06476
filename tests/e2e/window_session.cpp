/*
 * Runs a program on a private X server and turns what its window shows and its sound file holds
 * into data a test can compare. The X server comes first, because its display name goes both into
 * the child's environment and into the driver's own X connection. The driver must then find the
 * window, since clicks, captures and the close request act on the id it stores. A capture is
 * scaled back to a 640x350 RGB page, so it can be compared pixel by pixel with a page read from a
 * PNG. Waits poll against a steady-clock deadline, and the tone reader works apart from X, on raw
 * samples.
 */
#include "window_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "game/harness.h"
#include "ui/layout.h"

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Tries name in each directory of PATH, or in /usr/bin and /bin when PATH is unset. Empty entries
// are skipped, so the current directory is not searched through them.
bool onPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// A window going away under us is not an error of the test.
int ignoreXErrors(Display*, XErrorEvent*) {
  // Xlib's default handler ends the process on a protocol error. With this one the failed call
  // returns instead, and its caller sees a zero status.
  return 0;
}

Display* xDisplay(void* x) {
  return static_cast<Display*>(x);
}

// Declared ahead because gameWindowUnder() calls it before its definition.
pid_t windowPid(Display* d, Window w, Atom pidAtom);

// The mapped window named DOVIV of process pid among the children of top, or their children
// down to depth levels (a window manager puts each window in a frame of its own); 0 if none.
Window gameWindowUnder(Display* d, Window top, Atom pidAtom, pid_t pid, int depth) {
  // Xlib allocates the children array, so it has to be freed before returning, whether or not a
  // match was found.
  Window root, parent, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(d, top, &root, &parent, &children, &count)) return 0;
  // Direct children are tested before any of them is descended into, so a match near the top wins
  // over a deeper one.
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    // IsViewable also requires the ancestors to be mapped, so a window inside a frame that is not
    // shown yet does not match.
    if (XFetchName(d, children[i], &name) && name && std::strcmp(name, "DOVIV") == 0 &&
        XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        windowPid(d, children[i], pidAtom) == pid)
      found = children[i];
    if (name) XFree(name);
  }
  // With depth 2 from the root this looks at the root's children and then at their children, and
  // goes no further.
  for (unsigned i = 0; i < count && found == 0 && depth > 1; ++i)
    found = gameWindowUnder(d, children[i], pidAtom, pid, depth - 1);
  if (children) XFree(children);
  return found;
}

// The process that made a window, as SDL writes it in _NET_WM_PID; -1 when not written.
pid_t windowPid(Display* d, Window w, Atom pidAtom) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  pid_t pid = -1;
  // Asks for a single 32-bit item. Xlib hands format 32 data back as an array of longs, even where
  // a long has 64 bits, hence the cast to unsigned long below.
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32 && count == 1)
    pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// The position of the lowest set bit: 0xff0000 gives 16. A zero mask gives 0 instead of looping
// for ever.
int maskShift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

bool inRegions(const std::vector<PageArea>& regions, int x, int y) {
  for (const PageArea& r : regions)
    if (x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2) return true;
  return false;
}

// The limit holds for each channel by itself: a difference of 48 still matches, 49 does not. It
// stays under 0x55 (85), so two different EGA colours are never taken for the same.
bool samePixel(const uint8_t* a, const uint8_t* b) {
  // EGA colours differ by at least 0x55 in one channel; the window's scaling may blend a
  // little of a neighbour in.
  for (int c = 0; c < 3; ++c)
    if (std::abs(a[c] - b[c]) > 48) return false;
  return true;
}

// The largest 4:3 rectangle centred in a window: where the game draws its picture.
struct Box {
  int x, y, w, h;
};
// A 1280x1024 window is too tall (3840 is not above 4096), so the picture is 1280x960 at y 32. A
// 1000x600 window is too wide (3000 is above 2400), so it is 800x600 at x 100. click() and
// capture() both rely on this agreeing with where the game draws.
Box letterbox(int width, int height) {
  if (width * 3 > height * 4) return {(width - height * 4 / 3) / 2, 0, height * 4 / 3, height};
  return {0, (height - width * 3 / 4) / 2, width, width * 3 / 4};
}

}  // namespace

const PageArea kWholePage{0, 0, 639, 349};
// From five rows above the message line's bar, so that a bar drawn too high shows too.
const PageArea kMessageBand{0, kMessageBandTop - 5, 639, 349};

bool windowToolsPresent() {
  return onPath("Xvfb") && onPath("xdotool");
}

// Forks Xvfb and learns its display number through a pipe. On a failure after the fork, stop()
// reaps the child, so the object holds no process when false is returned.
bool XServer::start() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    // The child keeps the write end open across the exec, as Xvfb is given that descriptor's
    // number to write to.
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    // Without -noreset the server would reset itself when its last client disconnects, for
    // instance when a connection opened just to check something is closed.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    // Reached if the exec fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process, which must not run or be flushed twice.
    _exit(127);
  }
  // The parent must drop its copy of the write end: only then does read() report end of file if
  // Xvfb dies, which ends the wait below early instead of after 15 seconds.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return false;
  }
  // Xvfb writes the display number it took once it accepts clients.
  std::string number;
  const auto start = Clock::now();
  pollfd p{fds[0], POLLIN, 0};
  // The number may arrive in pieces, so reading goes on until the newline. Polling in 100 ms
  // slices lets the deadline be checked while nothing comes.
  while (msSince(start) < 15000 && number.find('\n') == std::string::npos) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    stop();
    return false;
  }
  // "99" and a newline become ":99". The window manager started next needs this name.
  display_ = ":" + number.substr(0, number.find('\n'));
  const char* manager = std::getenv("DOVIV_TEST_WINDOW_MANAGER");
  // An empty variable counts as unset. A manager that was asked for but does not come up fails the
  // whole start.
  if (manager && *manager && !startWindowManager(manager)) {
    stop();
    return false;
  }
  return true;
}

// Starts the window manager on the server and waits until it has taken the screen: its
// _NET_SUPPORTING_WM_CHECK on the root window.
bool XServer::startWindowManager(const std::string& name) {
  windowManagerPid_ = fork();
  if (windowManagerPid_ == 0) {
    setenv("DISPLAY", display_.c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // Any other name is run as a program without arguments; it is not split like a command line.
    if (name == "openbox") {
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    } else {
      execlp(name.c_str(), name.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  if (windowManagerPid_ < 0) return false;
  // Returning false here leaves the manager running; start() then calls stop(), which ends it.
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  bool running = false;
  for (const auto start = Clock::now(); !running && msSince(start) < 15000; sleepMs(50)) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A property that does not exist also returns Success, with no items, so the count is what
    // tells that the manager is there.
    running = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                 &format, &count, &after, &data) == Success &&
              count == 1;
    if (data) XFree(data);
    // A manager that exited has now been reaped. Its pid is forgotten so that stop() does not
    // signal a number the kernel may have given to another process.
    if (waitpid(windowManagerPid_, nullptr, WNOHANG) == windowManagerPid_) {
      windowManagerPid_ = -1;
      break;
    }
  }
  XCloseDisplay(d);
  if (running) windowManager_ = name;
  return running;
}

// Ends the manager while its server is still up, then the server, waiting for each so that no
// zombie stays. The pids go back to -1, so a second call, such as the destructor's, does nothing.
void XServer::stop() {
  if (windowManagerPid_ > 0) {
    kill(windowManagerPid_, SIGTERM);
    waitpid(windowManagerPid_, nullptr, 0);
    windowManagerPid_ = -1;
  }
  windowManager_.clear();
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

GameProcess::~GameProcess() {
  // Once running() has reaped the child, its pid may belong to another process and must not be
  // killed.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// The environment is changed in the child, after the fork, so the test process keeps its own. True
// means only that the fork worked: a program that cannot be executed shows up later as exit code
// 127.
bool GameProcess::start(const GameOptions& options) {
  pid_ = fork();
  if (pid_ == 0) {
    if (options.display.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", options.display.c_str(), 1);
    }
    // An empty driver leaves the choice to SDL, as for a player.
    for (const auto& [name, value] : {std::pair{"SDL_VIDEODRIVER", &options.videoDriver},
                                      std::pair{"SDL_AUDIODRIVER", &options.audioDriver}}) {
      if (value->empty()) {
        unsetenv(name);
      } else {
        setenv(name, value->c_str(), 1);
      }
    }
    // The game's language follows the locale: none unless a test sets one.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    // Applied after the drivers and the locale are set up, so a test's entry overrides those.
    for (const auto& [name, value] : options.environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!options.audioFile.empty()) setenv("SDL_DISKAUDIOFILE", options.audioFile.c_str(), 1);
    // In the sanitizer build the X and GL libraries keep memory to the end; the game's own
    // leaks are the business of the in-process tests.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    // Both streams share one open file and thus one offset, so they do not write over each other.
    if (!options.outputPath.empty()) {
      int out = open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    // Done after the shared redirection, so that standard error leaves the output file for its
    // own.
    if (!options.errorPath.empty()) {
      int error = open(options.errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(error, STDERR_FILENO);
    }
    // The pointers go into the strings of options, which live until the exec. The list must end
    // with a null, and execv takes the program as a path without searching PATH.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Only the parent gets here, also when the fork failed and pid_ is -1.
  ended_ = false;
  return pid_ > 0;
}

// Also the place where the child is reaped: the call that finds it ended stores its status and
// peak memory. A child can be waited for once, so ended_ answers later calls.
bool GameProcess::running() {
  if (pid_ <= 0 || ended_) return false;
  rusage usage{};
  if (wait4(pid_, &status_, WNOHANG, &usage) == pid_) {
    ended_ = true;
    // Linux gives ru_maxrss in kilobytes, the unit peakMemoryKb() uses too.
    finalPeakKb_ = usage.ru_maxrss;
    return false;
  }
  return true;
}

// running() does the reaping, so this also works for a game that ended before the call. After a
// timeout the game is left running.
int GameProcess::waitExit(int timeoutMs) {
  const auto start = Clock::now();
  while (running() && msSince(start) < timeoutMs) sleepMs(5);
  if (!ended_) return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

uint64_t GameProcess::cpuTicks() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(in, line);
  // The name in parentheses may itself hold spaces or a closing parenthesis, so fields are counted
  // from the last one. Skipping two characters lands on the state, field 3.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  uint64_t ticks = 0;
  // After the name: state is field 3, utime 14, stime 15.
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n == 14 || n == 15) ticks += std::stoull(field);
  return ticks;
}

long GameProcess::peakMemoryKb() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  // The number follows the six characters of "VmHWM:"; stol skips the blanks before it and stops
  // at the unit. Without such a line, as for a process that has ended, the result is 0.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

WindowDriver::WindowDriver(const std::string& display) : display_(display) {
  // The handler holds for the whole process, not just for this connection. If the display cannot
  // be opened x_ stays null, which the methods using it check.
  XSetErrorHandler(ignoreXErrors);
  x_ = XOpenDisplay(display.c_str());
}

WindowDriver::~WindowDriver() {
  if (x_) XCloseDisplay(xDisplay(x_));
}

// The arguments go through the shell as they stand, so a caller quotes what has to stay together.
// True means that xdotool ran and exited with 0.
bool WindowDriver::xdotool(const std::string& arguments) {
  const std::string command = "DISPLAY=" + display_ + " xdotool " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// problem_ is set before each step to what its failure would mean, so it tells something only
// after false is returned.
bool WindowDriver::findWindow(int timeoutMs, pid_t pid) {
  problem_ = "no X connection to " + display_;
  if (!x_) return false;
  Display* d = xDisplay(x_);
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  const auto start = Clock::now();
  problem_ = "no mapped window named DOVIV of process " + std::to_string(pid);
  // A window found by an earlier call is kept, and the search is skipped.
  while (window_ == 0 && msSince(start) < timeoutMs) {
    window_ = gameWindowUnder(d, DefaultRootWindow(d), pidAtom, pid, 2);
    if (window_ == 0) sleepMs(50);
  }
  if (window_ == 0) return false;
  // No window manager runs, so the keyboard focus is given by hand, until the server says
  // the window has it or the same deadline passes. A window that went away meanwhile (SDL
  // may make its window again for its renderer) is looked for anew.
  Window focus = 0;
  do {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, window_, &a) || a.map_state != IsViewable) {
      window_ = 0;
      // The new search gets just the time that is left. With 0 left its loop does not run and it
      // returns false, which ends the recursion.
      return findWindow(std::max<long>(0, timeoutMs - msSince(start)), pid);
    }
    // Setting the focus is a request without a reply, so it is read back to learn whether the
    // window really has it. The loop body runs at least once, even if finding the window took all
    // the time.
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == window_) return true;
    sleepMs(50);
  } while (msSince(start) < timeoutMs);
  problem_ = "window " + std::to_string(window_) + " never took the focus (it stays on " +
             std::to_string(focus) + ")";
  return false;
}

bool WindowDriver::keys(const std::string& names, int delayMs) {
  return xdotool("key --delay " + std::to_string(delayMs) + " " + names);
}

bool WindowDriver::type(const std::string& text, int delayMs) {
  // The quotes keep spaces in one argument, so the text must not contain a single quote.
  return xdotool("type --delay " + std::to_string(delayMs) + " '" + text + "'");
}

bool WindowDriver::click(int x, int y) {
  if (!x_ || window_ == 0) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(xDisplay(x_), window_, &a)) return false;
  // Through the same letterbox as the picture, to the middle of the game pixel.
  const auto [boxX, boxY, boxW, boxH] = letterbox(a.width, a.height);
  // In a 1280x960 window, game pixel (10, 10) is clicked at 10.5 * 1280 / 640 = 21 and 10.5 * 960
  // / 350 = 28, cut down from 28.8.
  const int wx = boxX + static_cast<int>((x + 0.5) * boxW / 640);
  const int wy = boxY + static_cast<int>((y + 0.5) * boxH / 350);
  return xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(wx) + " " +
                 std::to_string(wy) + " click 1");
}

// Returns an empty page when there is no window to read, which the waiting methods treat as not
// ready yet.
Page WindowDriver::capture() {
  Page page;
  if (!x_ || window_ == 0) return page;
  Display* d = xDisplay(x_);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, window_, &a) || a.map_state != IsViewable) return page;
  XImage* image = XGetImage(d, window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return page;
  const auto [boxX, boxY, boxW, boxH] = letterbox(a.width, a.height);
  // The masks tell where each channel lies, so the order of the channels does not matter. The
  // casts below expect 8 bits per channel, as on the 24-bit screen.
  const int rs = maskShift(image->red_mask), gs = maskShift(image->green_mask),
            bs = maskShift(image->blue_mask);
  page.rgb.resize(640 * 350 * 3);
  for (int y = 0; y < 350; ++y) {
    // The same formula as in click(), so a click on (x, y) lands on the window pixel read here for
    // (x, y).
    const int wy = boxY + static_cast<int>((y + 0.5) * boxH / 350);
    for (int x = 0; x < 640; ++x) {
      const int wx = boxX + static_cast<int>((x + 0.5) * boxW / 640);
      const unsigned long p = XGetPixel(image, wx, wy);
      uint8_t* out = &page.rgb[(y * 640 + x) * 3];
      out[0] = static_cast<uint8_t>((p & image->red_mask) >> rs);
      out[1] = static_cast<uint8_t>((p & image->green_mask) >> gs);
      out[2] = static_cast<uint8_t>((p & image->blue_mask) >> bs);
    }
  }
  XDestroyImage(image);
  return page;
}

// Only sends the request; the caller waits for the process to end.
void WindowDriver::requestClose() {
  if (!x_ || window_ == 0) return;
  Display* d = xDisplay(x_);
  XEvent e;
  std::memset(&e, 0, sizeof e);
  // Under a window manager, as its close button does: the manager is asked to close the
  // window (and then asks the game).
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool managed =
      XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                         0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      count == 1;
  if (data) XFree(data);
  if (managed) {
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // from a pager or a taskbar, as a person's click
    // Sent to the root with the substructure masks, because that is where a window manager listens
    // for such requests.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XFlush(d);
    return;
  }
  // With no manager the message goes straight to the window. An empty event mask delivers it to
  // the client that created the window.
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window_, False, NoEventMask, &e);
  // Xlib buffers requests, and no reply is awaited here that would push this one out.
  XFlush(d);
}

bool WindowDriver::resize(int width, int height) {
  return window_ != 0 && xdotool("windowsize " + std::to_string(window_) + " " +
                                 std::to_string(width) + " " + std::to_string(height));
}

bool WindowDriver::move(int x, int y) {
  return window_ != 0 && xdotool("windowmove " + std::to_string(window_) + " " + std::to_string(x) +
                                 " " + std::to_string(y));
}

// On failure width and height keep the caller's values.
bool WindowDriver::size(int& width, int& height) {
  if (!x_ || window_ == 0) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(xDisplay(x_), window_, &a)) return false;
  width = a.width;
  height = a.height;
  return true;
}

// On failure the pixels are empty and both sizes are 0.
std::vector<uint32_t> WindowDriver::icon(int& width, int& height) {
  std::vector<uint32_t> pixels;
  width = height = 0;
  if (!x_ || window_ == 0) return pixels;
  Display* d = xDisplay(x_);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window_, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 24, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
      !data)
    return pixels;
  // 32-bit items come back as longs: width, height, then the rows.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  // count is unsigned, so it is checked to be at least 2 before 2 is taken off. A 16x16 icon needs
  // 258 items; further images after the first are ignored.
  if (format == 32 && count >= 2 && count - 2 >= items[0] * items[1]) {
    width = static_cast<int>(items[0]);
    height = static_cast<int>(items[1]);
    for (unsigned long i = 0; i < items[0] * items[1]; ++i)
      pixels.push_back(static_cast<uint32_t>(items[2 + i]));
  }
  XFree(data);
  return pixels;
}

// Captures at least once, even with a timeout of 0. The last capture is kept for the files; if it
// was empty, just the expected page is written.
bool WindowDriver::waitForPage(const Page& expected, const std::vector<PageArea>& regions,
                               const std::string& name, int timeoutMs) {
  const auto start = Clock::now();
  Page got;
  do {
    got = capture();
    if (!got.empty() && countMismatches(got, expected, regions) == 0) return true;
    sleepMs(100);
  } while (msSince(start) < timeoutMs);
  const std::string base = artifactsDir() + "/" + name;
  if (!got.empty()) {
    writePage(base + "-window.png", got);
    writePage(base + "-diff.png", diffPage(got, expected, regions));
  }
  writePage(base + "-expected.png", expected);
  return false;
}

bool WindowDriver::waitForChange(const Page& from, const std::vector<PageArea>& regions,
                                 int timeoutMs) {
  const auto start = Clock::now();
  do {
    Page got = capture();
    // An unreadable window is not a change. A from page that is empty differs in size and so
    // counts as changed at the first capture.
    if (!got.empty() && countMismatches(got, from, regions) > 0) return true;
    sleepMs(50);
  } while (msSince(start) < timeoutMs);
  return false;
}

// Compares whole pages byte for byte, without the tolerance of countMismatches(). The last page is
// returned on a timeout as well, so the result does not tell whether the window came to rest.
Page WindowDriver::waitForStill(int quietMs, int timeoutMs) {
  const auto start = Clock::now();
  Page last = capture();
  auto stillSince = Clock::now();
  while (msSince(start) < timeoutMs) {
    sleepMs(100);
    Page now = capture();
    if (now.rgb != last.rgb) {
      last = now;
      // Any difference restarts the quiet time. With a look every 100 ms, a change undone between
      // two looks goes unnoticed.
      stillSince = Clock::now();
    } else if (msSince(stillSince) >= quietMs) {
      break;
    }
  }
  return last;
}

int countMismatches(const Page& a, const Page& b, const std::vector<PageArea>& regions) {
  // Pages that cannot be compared count as fully different, 224000 pixels whatever the regions, so
  // an empty page never passes for a match, not even with another empty one.
  if (a.rgb.size() != b.rgb.size() || a.empty()) return 640 * 350;
  int count = 0;
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t i = static_cast<size_t>(y * 640 + x) * 3;
      if (inRegions(regions, x, y) && !samePixel(&a.rgb[i], &b.rgb[i])) ++count;
    }
  return count;
}

Page readPage(const std::string& pngPath) {
  int width = 0, height = 0;
  Page page{readPng(pngPath, &width, &height)};
  // An image of another size becomes an empty page, so the loops over 640x350 pixels never run
  // past its data.
  if (width != 640 || height != 350) page.rgb.clear();
  return page;
}

bool writePage(const std::string& pngPath, const Page& page) {
  return !page.empty() && writePng(pngPath, page.rgb, 640, 350);
}

Page diffPage(const Page& got, const Page& expected, const std::vector<PageArea>& regions) {
  Page diff{expected.rgb};
  // Without a comparable capture the expected page comes back unmarked and in its own colours.
  if (got.rgb.size() != expected.rgb.size()) return diff;
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t* d = &diff.rgb[static_cast<size_t>(y * 640 + x) * 3];
      // d still holds the expected pixel, so the comparison and the grey must be worked out before
      // it is overwritten. Its offset in diff finds the same pixel in got.
      const bool bad = inRegions(regions, x, y) && !samePixel(&got.rgb[d - diff.rgb.data()], d);
      // Dividing the sum by 9 gives a third of the mean brightness: white becomes 85, dark enough
      // for the red to stand out.
      const uint8_t grey = static_cast<uint8_t>((d[0] + d[1] + d[2]) / 9);
      d[0] = bad ? 255 : grey;
      d[1] = bad ? 0 : grey;
      d[2] = bad ? 0 : grey;
    }
  return diff;
}

// Splits the samples into runs separated by silence, then measures each run. An incomplete sample
// at the end is dropped, and a file that cannot be read gives no tones.
std::vector<HeardTone> readTones(const std::string& rawPath, int sampleRate) {
  std::ifstream in(rawPath, std::ios::binary);
  std::vector<float> samples;
  float s;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);

  std::vector<HeardTone> tones;
  // At 48000 samples a second this is 48 zero samples in a row; a shorter stretch of zeros stays
  // inside the tone.
  const size_t gap = static_cast<size_t>(sampleRate / 1000);  // 1 ms of silence ends a tone
  size_t i = 0;
  while (i < samples.size()) {
    while (i < samples.size() && samples[i] == 0.0f) ++i;
    if (i == samples.size()) break;
    const size_t begin = i;
    size_t silent = 0, firstCross = 0, lastCross = 0;
    int crossings = 0;
    // Starting from the run's own first sample keeps its beginning from counting as a change of
    // sign.
    float previous = samples[i], peak = 0.0f;
    for (; i < samples.size() && silent < gap; ++i) {
      if (samples[i] == 0.0f) {
        ++silent;
        continue;
      }
      silent = 0;
      peak = std::max(peak, std::abs(samples[i]));
      // A square wave: each change of sign is half a period from the last.
      if ((samples[i] > 0) != (previous > 0)) {
        // Only the first and last crossings are kept; the average spacing follows from them and
        // the count.
        if (crossings++ == 0) firstCross = i;
        lastCross = i;
      }
      previous = samples[i];
    }
    // Runs with fewer than three crossings are dropped, which also keeps the division by crossings
    // - 1 away from zero. Taking off the silent samples puts the end just after the last sounding
    // one.
    if (crossings >= 3) {
      // The tone fades in and out: its length is taken between the points of half loudness.
      size_t on = begin, off = i - silent;
      while (on < off && std::abs(samples[on]) < peak / 2) ++on;
      while (off > on && std::abs(samples[off - 1]) < peak / 2) --off;
      // At 1000 Hz the sign changes every 24 samples: 11 crossings span 240 samples, 240 / 10 is
      // 24, and 48000 / (2 * 24) gives 1000 again.
      const double halfPeriod = static_cast<double>(lastCross - firstCross) / (crossings - 1);
      // Times count from the start of the file: at 48000 a second, sample 4800 is at 100 ms.
      tones.push_back(
          {1000.0 * on / sampleRate, 1000.0 * off / sampleRate, sampleRate / (2 * halfPeriod)});
    }
  }
  return tones;
}
