// Installs the front door's services into the hooks of the lower layers (store/hooks.h).
#pragma once

// Runs once as the library loads; running it again changes nothing.
void InstallObjectHooks();
