/*
 * Limits what one address may take, in rate and in connections held at once, and divides a limit
 * of open files. The rate table and the connection table both go by addressKey, so spellings of
 * one address that parse share an entry. Buckets have no timer: they refill from the time passed
 * to each call. A count rises with a ticket and falls when that ticket is reset or destroyed.
 */
#include "quotas.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace relay {

std::string addressKey(std::string_view address) {
  std::string_view bare = address.substr(0, address.find('%'));  // fe80::1%eth0
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  std::string text(bare);
  char out[INET6_ADDRSTRLEN];
  in_addr v4;
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1 && inet_ntop(AF_INET, &v4, out, sizeof out))
    return out;
  in6_addr v6;
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    // Checked before the low half is cleared: a mapped address has its IPv4 part there, and all of
    // them would otherwise share ::/64.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      std::memcpy(&v4, v6.s6_addr + 12, 4);
      if (inet_ntop(AF_INET, &v4, out, sizeof out)) return out;
    }
    // 2001:db8:1:2:3:4:5:6 becomes 2001:db8:1:2::/64.
    std::memset(v6.s6_addr + 8, 0, 8);
    if (inet_ntop(AF_INET6, &v6, out, sizeof out)) return std::string(out) + "/64";
  }
  return std::string(address);
}

void TokenBucket::set(double rate, double burst, Clock::time_point now) {
  rate_ = rate;
  burst_ = burst;
  tokens_ = burst;
  last_ = now;
}

void TokenBucket::refill(Clock::time_point now) {
  // An earlier time changes nothing: negative elapsed time would take tokens away.
  if (now > last_) {
    tokens_ =
        std::min(burst_, tokens_ + rate_ * std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
}

bool TokenBucket::take(double n, Clock::time_point now) {
  refill(now);
  if (tokens_ < n) return false;
  tokens_ -= n;
  return true;
}

double TokenBucket::secondsUntil(double n, Clock::time_point now) const {
  double elapsed = now > last_ ? std::chrono::duration<double>(now - last_).count() : 0;
  double tokens = std::min(burst_, tokens_ + rate_ * elapsed);
  if (tokens >= n) return 0;
  // With 0.5 tokens and a rate of 2, one token is 0.25 seconds away; 1e9 stands for never.
  return rate_ > 0 ? (n - tokens) / rate_ : 1e9;
}

bool AddressBuckets::take(const std::string& address, Clock::time_point now,
                          double* retryAfterSeconds) {
  if (rate_ <= 0) return true;
  if (buckets_.size() >= sweepAt_) {
    std::erase_if(buckets_, [now](const auto& entry) { return entry.second.full(now); });
    // If 1500 buckets remain, the next sweep comes at 3000; if 400 remain, at 1024.
    sweepAt_ = std::max<size_t>(1024, 2 * buckets_.size());
  }
  auto [it, added] = buckets_.try_emplace(addressKey(address));
  // A new entry has no tokens until set, so its first take would fail.
  if (added) it->second.set(rate_, burst_, now);
  if (it->second.take(1, now)) return true;
  if (retryAfterSeconds) *retryAfterSeconds = it->second.secondsUntil(1, now);
  return false;
}

AddressTicket AddressCounts::take(const std::string& address) {
  std::string key = addressKey(address);
  std::lock_guard lock(lock_);
  auto it = counts_.find(key);
  if (cap_ != 0 && it != counts_.end() && it->second >= cap_) return {};
  ++counts_[key];
  return AddressTicket(*this, std::move(key));
}

// The address is the ticket's key, already normalized. Entries go at zero, so the table holds only
// addresses with connections.
void AddressCounts::release(const std::string& address) {
  std::lock_guard lock(lock_);
  auto it = counts_.find(address);
  if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
}

int AddressCounts::count(const std::string& address) {
  std::string key = addressKey(address);
  std::lock_guard lock(lock_);
  auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

AddressTicket::AddressTicket(AddressTicket&& o) noexcept
    : counts_(std::exchange(o.counts_, nullptr)), address_(std::move(o.address_)) {}

AddressTicket& AddressTicket::operator=(AddressTicket&& o) noexcept {
  if (this != &o) {
    // Gives back the count held so far, which overwriting would leak.
    reset();
    counts_ = std::exchange(o.counts_, nullptr);
    address_ = std::move(o.address_);
  }
  return *this;
}

void AddressTicket::reset() {
  if (counts_) counts_->release(address_);
  counts_ = nullptr;
}

namespace {

constexpr int kMostFiles = 256;

uint64_t ownDescriptors(int threads) {
  return 16 + 4 * static_cast<uint64_t>(threads + 1);
}

}  // namespace

DescriptorBudget descriptorBudget(uint64_t openFiles, int threads) {
  DescriptorBudget b;
  uint64_t own = ownDescriptors(threads);
  if (openFiles <= own) return b;
  // The cap keeps the casts to int in range. With 1024 open files and 4 threads, 36 are the
  // process's own, 988 are left, 61 go to files and 927 to connections.
  uint64_t left = std::min<uint64_t>(openFiles - own, 1u << 30);
  b.files = static_cast<int>(std::clamp<uint64_t>(left / 16, 4, kMostFiles));
  b.connections = left > static_cast<uint64_t>(b.files) ? static_cast<int>(left - b.files) : 0;
  return b;
}

// Sets aside the most files descriptorBudget can grant, so its connections come to at least the
// number asked.
uint64_t descriptorsFor(int connections, int threads) {
  return ownDescriptors(threads) + kMostFiles + static_cast<uint64_t>(connections);
}

}  // namespace relay
