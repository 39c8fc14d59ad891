// The resources that the build embedded in the executable (skin art, icon and payload).
// Threading: call once at start-up, before other threads look resources up.
#pragma once

// Hands the embedded resource table to the platform layer (FindResourceA and friends).
// Defined in the build's generated source (library tessel_resources).
void registerEmbeddedResources();
