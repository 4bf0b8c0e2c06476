// What keeps one client from taking more than its share: token buckets and the count of
// connections from each address. No sockets here; the time is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace relay {

using Clock = std::chrono::steady_clock;

// What a client's address counts as: an IPv4 address (one written as IPv6, ::ffff:a.b.c.d,
// included) as itself, an IPv6 address as its /64, which one client commonly holds whole.
// Anything else as it is written.
std::string addressKey(std::string_view address);

// So many a second, with a burst; starts full.
class TokenBucket {
 public:
  TokenBucket() = default;
  TokenBucket(double rate, double burst, Clock::time_point now) { set(rate, burst, now); }
  void set(double rate, double burst, Clock::time_point now);
  // Takes n if there are n, else takes nothing.
  bool take(double n, Clock::time_point now);
  // Seconds until n could be taken (0: now).
  double secondsUntil(double n, Clock::time_point now) const;
  // Full again by now: as good as a new one.
  bool full(Clock::time_point now) const { return secondsUntil(burst_, now) <= 0; }

 private:
  void refill(Clock::time_point now);
  double rate_ = 0, burst_ = 0, tokens_ = 0;
  Clock::time_point last_{};
};

// A bucket for each address (by its addressKey). Buckets full again are as good as none, so
// they are dropped, a sweep of them each time the table has doubled: the table stays within
// twice the addresses active over a burst's refill. Used by one thread.
class AddressBuckets {
 public:
  AddressBuckets(double ratePerSecond, double burst) : rate_(ratePerSecond), burst_(burst) {}
  // A rate of 0: no limit.
  bool take(const std::string& address, Clock::time_point now, double* retryAfterSeconds);
  size_t size() const { return buckets_.size(); }

 private:
  double rate_, burst_;
  size_t sweepAt_ = 1024;
  std::unordered_map<std::string, TokenBucket> buckets_;
};

// The same, shared by the threads (the joins of one address may go to rooms of any thread).
class SharedAddressBuckets {
 public:
  SharedAddressBuckets(double ratePerSecond, double burst) : buckets_(ratePerSecond, burst) {}
  bool take(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(lock_);
    return buckets_.take(address, now, nullptr);
  }

 private:
  std::mutex lock_;
  AddressBuckets buckets_;
};

class AddressTicket;

// Connections from each address (by its addressKey), capped; shared by the threads.
class AddressCounts {
 public:
  explicit AddressCounts(int cap) : cap_(cap) {}
  // Counts one more from the address, unless it has its cap (0: no cap); the ticket holds it
  // (or holds nothing when refused).
  AddressTicket take(const std::string& address);
  int count(const std::string& address);

 private:
  friend class AddressTicket;
  void release(const std::string& address);
  int cap_;
  std::mutex lock_;
  std::unordered_map<std::string, int> counts_;
};

// One connection counted for its address until the ticket goes.
class AddressTicket {
 public:
  AddressTicket() = default;
  AddressTicket(AddressTicket&& o) noexcept;
  AddressTicket& operator=(AddressTicket&& o) noexcept;
  ~AddressTicket() { reset(); }
  void reset();
  bool held() const { return counts_ != nullptr; }
  const std::string& key() const { return address_; }

 private:
  friend class AddressCounts;
  AddressTicket(AddressCounts& counts, std::string address)
      : counts_(&counts), address_(std::move(address)) {}
  AddressCounts* counts_ = nullptr;
  std::string address_;
};

// How the descriptors under a limit of open files are shared: the process's own come first
// (standard streams, the listening socket, each thread's event loop and timers, some to
// spare), then files being served, then connections, one each.
struct DescriptorBudget {
  int connections = 0;
  int files = 0;
};
DescriptorBudget descriptorBudget(uint64_t openFiles, int threads);
// The limit of open files under which so many connections fit.
uint64_t descriptorsFor(int connections, int threads);

}  // namespace relay
