/*
 * Keeps owning pointers in a vector and finds them by raw address under one mutex. A signal comes
 * in through adopt and goes out through release, take or takeAll, which differ in who deletes it
 * afterwards. Addresses are compared and not dereferenced here, so a signal whose destructor is
 * already running can still be looked up.
 */
#include "audio/signals/SignalRegistry.h"

#include <algorithm>
#include <utility>

#include "audio/signals/SignalBase.h"

namespace {

template <class V>
auto findOwned(V& signals, const SignalBase* signal) {
    return std::find_if(signals.begin(), signals.end(), [signal](const auto& p) { return p.get() == signal; });
}

}  // namespace

SignalRegistry::SignalRegistry() = default;

// The vector that takeAll returns dies after its lock is gone, so a signal's destructor can call
// release without deadlock; it finds an empty list and gets false.
SignalRegistry::~SignalRegistry() { takeAll(); }

void SignalRegistry::adopt(std::unique_ptr<SignalBase> signal) {
    if (!signal) return;
    std::lock_guard<std::mutex> lock(oLock);
    apoSignals.push_back(std::move(signal));
}

bool SignalRegistry::release(SignalBase* signal) {
    if (!signal) return false;
    std::lock_guard<std::mutex> lock(oLock);
    auto it = findOwned(apoSignals, signal);
    if (it == apoSignals.end()) return false;
    (void)it->release();  // being destroyed by its other owner
    // The pointer is empty by now, so erase does not delete the signal a second time.
    apoSignals.erase(it);
    return true;
}

std::unique_ptr<SignalBase> SignalRegistry::take(SignalBase* signal) {
    std::lock_guard<std::mutex> lock(oLock);
    auto it = findOwned(apoSignals, signal);
    if (!signal || it == apoSignals.end()) return nullptr;
    std::unique_ptr<SignalBase> owned = std::move(*it);
    apoSignals.erase(it);
    return owned;
}

std::vector<std::unique_ptr<SignalBase>> SignalRegistry::takeAll() {
    std::vector<std::unique_ptr<SignalBase>> all;
    std::lock_guard<std::mutex> lock(oLock);
    all.swap(apoSignals);
    return all;
}

bool SignalRegistry::contains(const SignalBase* signal) const {
    std::lock_guard<std::mutex> lock(oLock);
    return signal && findOwned(apoSignals, signal) != apoSignals.end();
}

int SignalRegistry::count() const {
    std::lock_guard<std::mutex> lock(oLock);
    return int(apoSignals.size());
}
