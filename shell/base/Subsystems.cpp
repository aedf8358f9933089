/*
 * Keeps the installed implementation in an atomic pointer without owning it; get() falls back to
 * one shared do-nothing object.
 */
#include "shell/base/Subsystems.h"

std::atomic<Subsystems*> Subsystems::poInstalled{nullptr};

Subsystems& Subsystems::get() {
    static Subsystems none;
    Subsystems* installed = poInstalled.load(std::memory_order_acquire);
    return installed ? *installed : none;
}

void Subsystems::install(Subsystems* subsystems) { poInstalled.store(subsystems, std::memory_order_release); }
