#pragma once

// Everything of the format this effect uses.
#include "entry.h"
#include "events.h"
#include "ext/audio-ports.h"
#include "ext/latency.h"
#include "ext/params.h"
#include "ext/render.h"
#include "ext/state.h"
#include "ext/tail.h"
#include "ext/thread-check.h"
#include "factory/plugin-factory.h"
#include "host.h"
#include "plugin.h"
#include "process.h"
#include "stream.h"
#include "version.h"
