#pragma once

// The Audio Unit host calls are declared with the Audio Unit interface.
#include <AudioUnit/AudioUnit.h>
