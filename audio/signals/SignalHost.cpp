/*
 * Publishes the installed host through an atomic pointer, which is null until one is set.
 */
#include "audio/signals/SignalHost.h"

#include <atomic>

namespace {
std::atomic<SignalHost*> installedHost{nullptr};
}

void setSignalHost(SignalHost* host) { installedHost.store(host, std::memory_order_release); }

SignalHost* getSignalHost() { return installedHost.load(std::memory_order_acquire); }
