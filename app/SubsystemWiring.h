#pragma once

// Installs the start-up, relaunch and exit entries of every subsystem this build has.
void wireSubsystems();
