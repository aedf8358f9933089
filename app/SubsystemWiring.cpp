#include "app/SubsystemWiring.h"

#include "shell/SubsystemHooks.h"

void wireSubsystems() {}
