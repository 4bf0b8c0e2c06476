#include "quotas.h"

#include <algorithm>
#include <utility>

namespace relay {

void TokenBucket::set(double rate, double burst, Clock::time_point now) {
  rate_ = rate;
  burst_ = burst;
  tokens_ = burst;
  last_ = now;
}

void TokenBucket::refill(Clock::time_point now) {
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

AddressTicket AddressCounts::take(const std::string& address) {
  std::lock_guard lock(lock_);
  auto it = counts_.find(address);
  if (cap_ != 0 && it != counts_.end() && it->second >= cap_) return {};
  ++counts_[address];
  return AddressTicket(*this, address);
}

void AddressCounts::release(const std::string& address) {
  std::lock_guard lock(lock_);
  auto it = counts_.find(address);
  if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
}

int AddressCounts::count(const std::string& address) {
  std::lock_guard lock(lock_);
  auto it = counts_.find(address);
  return it == counts_.end() ? 0 : it->second;
}

AddressTicket::AddressTicket(AddressTicket&& o) noexcept
    : counts_(std::exchange(o.counts_, nullptr)), address_(std::move(o.address_)) {}

AddressTicket& AddressTicket::operator=(AddressTicket&& o) noexcept {
  if (this != &o) {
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

}  // namespace relay
