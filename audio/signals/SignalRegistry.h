#pragma once

#include <memory>
#include <mutex>
#include <vector>

class SignalBase;

// The owner of the signals made on one mixer (SignalMixer holds it): every signal joins it when
// constructed (adopt) and leaves it when deleted. The registry deletes nothing under its mutex:
// take and takeAll hand the signals over, and the mixer deletes them once they are out of every
// place that plays them. A signal deleted by another owner (a plain delete) leaves through
// release, called by its destructor.
//
// Threads: any; the mutex is taken after the mixer's locks and never before them.
class SignalRegistry {
public:
    SignalRegistry();
    ~SignalRegistry();  // deletes the signals still registered
    SignalRegistry(const SignalRegistry&) = delete;
    SignalRegistry& operator=(const SignalRegistry&) = delete;

    void adopt(std::unique_ptr<SignalBase> signal);
    // The signal's destruction has begun elsewhere: the registry lets go of it without deleting
    // it. False when it was not registered.
    bool release(SignalBase* signal);
    // Hands a registered signal over; null when the registry does not own it.
    std::unique_ptr<SignalBase> take(SignalBase* signal);
    // Hands every registered signal over, in the order they joined; the registry is then empty.
    std::vector<std::unique_ptr<SignalBase>> takeAll();
    int count() const;
    bool contains(const SignalBase* signal) const;

private:
    mutable std::mutex oLock;
    std::vector<std::unique_ptr<SignalBase>> apoSignals;
};
