#include "app/SubsystemWiring.h"

#include "bindings/NuvModule.h"
#include "shell/SubsystemHooks.h"

void wireSubsystems() {
    // Module nuv on every new Lua state: the classes, then the hand-written part.
    SubsystemHooks::registerScriptModules = &registerNuvScriptModules;
}
